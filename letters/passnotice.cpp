// passnotice: gives every applicant of c:\hostsys\bbssup.txt a new random password, listed in
// password.dat and announced in a letter appended to usrltr.txt.

#include "board_info.h"
#include "date_text.h"
#include "letter.h"
#include "password.h"
#include "program.h"
#include "signup_file.h"
#include "text_reader.h"
#include "text_writer.h"

#include <cstdint>
#include <string_view>

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: passnotice\n"
    "Gives every applicant of c:\\hostsys\\bbssup.txt a new random password: appends\n"
    "a report to password.dat and a letter per applicant (board.inf, letter.txt,\n"
    "letter2.txt) to usrltr.txt, both created owner-only. c:\\hostsys is\n"
    "$BBS_DRIVE_C/hostsys. See passnotice(1).\n";

constexpr std::string_view report_name = "password.dat";
constexpr std::string_view second_body_name = "letter2.txt";
// Both files hold passwords: created owner-only; before the first password, an existing one
// must be the running user's or the directory owner's, and is made owner-only.

static void write_report_heading(TextWriter& report) {
    report.text("User Password Change Report for ").text(date_text()).line_end();
    report.text(" ").line_end();
    report.text("UserID").zone().text("").zone().text("").zone().text("New Password").line_end();
}

static void write_password_notices(Run& run) {
    auto signups = SignupFile::open(run);
    auto report = TextWriter::open(run, report_name, TextMode::Append, FileCreation::Private);
    auto letters = TextWriter::open(run, letters_name, TextMode::Append, FileCreation::Private);
    // A letter never reaches usrltr.txt before its password reaches password.dat, even under
    // kill -9: at most passwords without letters are left, never letters without passwords.
    letters.flush_first(report);
    auto board_inf = TextReader::open(run, board_info_name);
    const BoardInfo board = read_board_info(board_inf);
    write_report_heading(report);
    PasswordDraw draw;
    SignupRecord record;
    for (std::uint64_t r = 1; !signups.end_of_input(); ++r) {
        signups.read(r, record);
        if (is_empty_record(record))
            break;
        const float new_password = draw.next();
        report.text(field(record.user_id)).zone().number(new_password).line_end();
        auto body = TextReader::open(run, letter_body_name);
        auto second_body = TextReader::open(run, second_body_name);
        write_letter(letters, board, record, body, [&](TextWriter& out) {
            out.text(" ").line_end();
            out.tab(20).text("YOUR NEW PASSWORD WILL BE: ").number(new_password).line_end();
            write_indented_lines(out, second_body);
        });
        body.close();
        second_body.close();
    }
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"passnotice", help_text}, write_password_notices);
}
