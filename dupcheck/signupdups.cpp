// signupdups: reports applicants of the sign-up file who resemble users already in the index.

#include "blocks.h"
#include "date_text.h"
#include "hits.h"
#include "memory_budget.h"
#include "program.h"
#include "signup_file.h"
#include "text_writer.h"

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: signupdups\n"
    "Pairs every applicant of c:\\hostsys\\bbssup.txt with every user of userid.dta\n"
    "and writes possdup.rpt afresh: a heading with the date, then a block for every\n"
    "pair with the same birthday, the same phone4 or the same first 3 characters of\n"
    "the street address. c:\\hostsys is $BBS_DRIVE_C/hostsys; SIGNUPKIT_MEMORY\n"
    "(default 64M) bounds its memory. Takes no arguments. See signupdups(1).\n";

// The benchmark's reference build screens with the nested loop.
constexpr bool nested_reference = DUPCHECK_NESTED;

static void screen_signups(Run& run) {
    std::size_t budget = screening_budget_from_environment();
    auto signups = SignupFile::open(run, signup_read_length_dups);
    auto index = IndexFile::open(run, "userid.dta");
    // Opened last, so that a failing open above leaves an old report as it was.
    auto report = TextWriter::open(run, "possdup.rpt", TextMode::Write);
    report.text("POSSIBLE DUPLICATE REPORT FOR ").text(date_text()).line_end();
    auto write = [&](const SignupHit& hit) { write_signup_block(report, hit); };
    if constexpr (nested_reference)
        for_each_signup_hit_nested(signups, index, write);
    else
        for_each_signup_hit(signups, index, write, budget, "possdup.rpt");
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"signupdups", help_text}, screen_signups);
}
