// answerlistN: appends every applicant's answer to sign-up question N to questN.rpt.

#include "date_text.h"
#include "program.h"
#include "signup_file.h"
#include "text_writer.h"

#include <string>

using namespace signupkit;

// Lists the answers to one sign-up question, the one the build sets in QUESTION_NUMBER. main hands
// run_program a lambda that calls list_answers, which walks the sign-ups in order and adds a
// heading and an answer line for each.
constexpr int question_number = QUESTION_NUMBER;
static_assert(question_number >= 2 && question_number <= 10);

static const std::string program_name = "answerlist" + std::to_string(question_number);
// Must stand below program_name, because the statics of one file are initialised in the order they
// appear.
static const std::string help_text =
    "Usage: " + program_name +
    "\n"
    "Appends to quest" +
    std::to_string(question_number) +
    ".rpt a title line, then for every record of\n"
    "c:\\hostsys\\bbssup.txt a column heading and the applicant's user id with the\n"
    "answer to sign-up question " +
    std::to_string(question_number) +
    ".\n"
    "c:\\hostsys is $BBS_DRIVE_C/hostsys. Takes no arguments.\n"
    "See answerlist(1).\n";

static void list_answers(Run& run, int question) {
    auto signups = SignupFile::open(run);
    auto report =
        TextWriter::open(run, "quest" + std::to_string(question) + ".rpt", TextMode::Append);
    report.text("     Question " + std::to_string(question) + " Report for : ")
        .text(date_text())
        .line_end();
    // Record numbers start at 1. When nothing is found the loop ends before a heading is written.
    for (std::uint64_t r = 1;; ++r) {
        auto [read, record] = signups.view(r);
        if (read.found_nothing())
            break;
        report.text("UserID")
            .zone()
            .text("")
            .zone()
            .text("")
            .zone()
            .text("Question Answer:")
            .line_end();
        report.text(field(record.user_id)).zone().text(record.answer_text(question)).line_end();
        // A record that came up short is still listed, and the loop stops after it.
        if (read.came_up_short())
            break;
    }
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {program_name, help_text},
                       [](Run& run) { list_answers(run, question_number); });
}
