#include "letter.h"

#include "date_text.h"

#include <string>

namespace signupkit {

namespace {
void blank_line(TextWriter& letters) {
    letters.text(" ").line_end();
}

void blank_lines(TextWriter& letters, int count) {
    for (int i = 0; i < count; ++i)
        blank_line(letters);
}

TextWriter& indented(TextWriter& letters) {
    return letters.tab(5);
}
} // namespace

void write_indented_lines(TextWriter& letters, TextReader& body) {
    std::string line;
    while (!body.end_of_input()) {
        body.read_line(line);
        indented(letters).text(line).line_end();
    }
}

void write_letter(TextWriter& letters, const BoardInfo& board, const SignupRecord& record,
                  TextReader& body, const LetterInsert& insert) {
    blank_lines(letters, 2);
    indented(letters).text(date_text()).line_end();
    blank_lines(letters, 2);
    indented(letters).text(board.board_name).line_end();
    indented(letters).text(board.board_line2).line_end();
    indented(letters).text(board.board_line3).line_end();
    blank_lines(letters, 4);
    indented(letters).text(field(record.user_id)).line_end();
    indented(letters).text(field(record.name_line2)).line_end();
    indented(letters).text(field(record.address)).line_end();
    indented(letters).text(field(record.address_line2)).line_end();
    blank_line(letters);
    indented(letters).text("Dear ").text(field(record.user_id)).line_end();
    blank_line(letters);
    indented(letters).text("Welcome to ").text(board.board_name).line_end();
    blank_line(letters);
    write_indented_lines(letters, body);
    if (insert)
        insert(letters);
    blank_lines(letters, 3);
    indented(letters).text("Sincerely,").line_end();
    blank_lines(letters, 3);
    indented(letters).text(board.signature_line).line_end();
    letters.text("\f").line_end();
}

} // namespace signupkit
