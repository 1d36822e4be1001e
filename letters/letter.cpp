/*
 * Builds a letter from top to bottom on one TextWriter, from the board texts, the sign-up record
 * and the body reader. Each line is finished before the next begins, because the indenting tab
 * counts from the current column. The body is read to its end, so every letter needs a reader
 * standing at the body's start.
 */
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

// From column 0 this gives four blanks; past column 4 the tab would first break the line, so it
// belongs at a line start.
TextWriter& indented(TextWriter& letters) {
    return letters.tab(5);
}

/// An indented line of `before` and a text of board.inf.
void board_line(TextWriter& letters, std::string_view before, const BoardText& text) {
    indented(letters).text(before);
    text.write_to(letters);
    letters.line_end();
}
} // namespace

void write_indented_lines(TextWriter& letters, TextReader& body) {
    // Each line goes on in the pieces it is read in: a line of any length costs no memory.
    while (!body.end_of_input()) {
        indented(letters);
        body.read_line([&](std::string_view piece) { letters.text(piece); });
        // Written for every line read, so a last body line without a line end gets one too.
        letters.line_end();
    }
}

void write_letter(TextWriter& letters, const BoardInfo& board, const SignupRecord& record,
                  TextReader& body, const LetterInsert& insert) {
    blank_lines(letters, 2);
    indented(letters).text(date_text()).line_end();
    blank_lines(letters, 2);
    board_line(letters, "", board.board_name);
    board_line(letters, "", board.board_line2);
    board_line(letters, "", board.board_line3);
    blank_lines(letters, 4);
    indented(letters).text(field(record.user_id)).line_end();
    indented(letters).text(field(record.name_line2)).line_end();
    indented(letters).text(field(record.address)).line_end();
    indented(letters).text(field(record.address_line2)).line_end();
    blank_line(letters);
    indented(letters).text("Dear ").text(field(record.user_id)).line_end();
    blank_line(letters);
    board_line(letters, "Welcome to ", board.board_name);
    blank_line(letters);
    write_indented_lines(letters, body);
    // Calling an empty std::function would throw, so a letter without an insert skips it.
    if (insert)
        insert(letters);
    blank_lines(letters, 3);
    indented(letters).text("Sincerely,").line_end();
    blank_lines(letters, 3);
    board_line(letters, "", board.signature_line);
    letters.text("\f").line_end();
}

} // namespace signupkit
