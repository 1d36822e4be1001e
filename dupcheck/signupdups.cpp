// signupdups: reports applicants of the sign-up file who resemble users already in the index.

#include "blocks.h"
#include "date_text.h"
#include "hits.h"
#include "program.h"
#include "signup_file.h"
#include "text_writer.h"

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: signupdups\n"
    "Pairs every applicant of c:\\hostsys\\bbssup.txt with every user of userid.dta and writes\n"
    "possdup.rpt afresh: a heading with the date, then a block for every pair with the same\n"
    "birthday, the same phone4 or the same first 3 characters of the street address.\n"
    "c:\\hostsys is $BBS_DRIVE_C/hostsys. Takes no arguments. See signupdups(1).\n";

// The benchmark's reference build screens with the nested loop; the program uses the fast path.
constexpr Enumeration enumeration = DUPCHECK_NESTED ? Enumeration::Nested : Enumeration::Fast;

static void screen_signups() {
    auto signups = SignupFile::open(signup_read_length_dups);
    auto index = IndexFile::open("userid.dta");
    // Opened last, so that a failing open above leaves an old report as it was.
    auto report = TextWriter::open("possdup.rpt", TextMode::Write);
    report.text("POSSIBLE DUPLICATE REPORT FOR ").text(date_text()).line_end();
    for_each_signup_hit(signups, index, enumeration,
                        [&](const SignupHit& hit) { write_signup_block(report, hit); });
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"signupdups", help_text}, screen_signups);
}
