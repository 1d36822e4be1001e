// welcomer: appends a welcome letter for every applicant of c:\hostsys\bbssup.txt to usrltr.txt.

#include "board_info.h"
#include "letter.h"
#include "program.h"
#include "signup_file.h"
#include "text_reader.h"
#include "text_writer.h"

#include <cstdint>
#include <string_view>

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: welcomer\n"
    "Appends to usrltr.txt a welcome letter for every applicant of\n"
    "c:\\hostsys\\bbssup.txt, up to the first empty record, from the letterhead in\n"
    "board.inf and the body text of letter.txt. c:\\hostsys is $BBS_DRIVE_C/hostsys.\n"
    "Takes no arguments. See welcomer(1).\n";

// The letterhead is read once and serves every letter, while the body text is opened again for
// each applicant. Letters already in usrltr.txt stay, since the file is opened for appending.
static void write_welcome_letters(Run& run) {
    auto signups = SignupFile::open(run);
    // Owner-only from the start: passnotice appends passwords to the same file.
    auto letters = TextWriter::open(run, letters_name, TextMode::Append, FileCreation::OwnerOnly);
    auto board_inf = TextReader::open(run, board_info_name);
    const BoardInfo board = read_board_info(board_inf);
    SignupRecord record;
    // Record numbers start at 1. An empty record ends the run even when more records follow it, so
    // applicants behind a gap get no letter.
    for (std::uint64_t r = 1; !signups.end_of_input(); ++r) {
        signups.read(r, record);
        if (is_empty_record(record))
            break;
        // Opened inside the loop so that each letter starts at the top of the body text; one
        // reader kept for the run would carry its position over.
        auto body = TextReader::open(run, letter_body_name);
        write_letter(letters, board, record, body);
        body.close();
    }
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"welcomer", help_text}, write_welcome_letters);
}
