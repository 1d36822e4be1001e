// indexfeed: appends the applicants of c:\hostsys\bbssup.txt to the user index
// c:\hostsys\userid.dta, showing each one's phone4.

#include "host_console.h"
#include "program.h"
#include "signup_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: indexfeed\n"
    "Appends one record per applicant of c:\\hostsys\\bbssup.txt, up to the first\n"
    "empty one, after the last whole record of c:\\hostsys\\userid.dta, and writes\n"
    "each record's phone4 (the four characters that end the phone) as one line to\n"
    "standard output. c:\\hostsys is $BBS_DRIVE_C/hostsys. Takes no arguments.\n"
    "See indexfeed(1).\n";

constexpr std::string_view index_file_name = "c:\\hostsys\\userid.dta";

constexpr std::size_t line_bytes = 6; // phone4, CR, LF

/// Sign-up data is typed by strangers: on a terminal every byte outside 0x20..0x7E shows as
/// '?', so that it cannot send control sequences to the operator's screen.
static void add_phone4_line(std::string& lines, const std::array<char, 4>& phone4, bool terminal) {
    char line[line_bytes] = {phone4[0], phone4[1], phone4[2], phone4[3], '\r', '\n'};
    if (terminal)
        for (int i = 0; i < 4; ++i)
            if (static_cast<unsigned char>(line[i]) < 0x20 ||
                static_cast<unsigned char>(line[i]) > 0x7E)
                line[i] = '?';
    lines.append(line, sizeof line);
}

static void feed_index(Run& run) {
    auto signups = SignupFile::open(run);
    // Records reach the index in batches. Each record's line waits with it and is shown once its
    // batch has gone out, the line of a record whose write failed included, so that after a stop
    // the console counts exactly the records appended plus the one that failed. Declared before
    // the index, whose last batch may go out as it is destroyed.
    std::string lines;
    auto index = IndexFile::open(run, index_file_name, LockKind::Exclusive);
    index.file().on_write_out([&lines](std::size_t whole_records, bool failed) {
        std::size_t shown = std::min(lines.size(), line_bytes * (whole_records + failed));
        std::fwrite(lines.data(), 1, shown, stdout);
        lines.erase(0, shown);
    });
    const bool terminal = stdout_is_terminal();
    std::uint64_t r = index.first_free_record_number();
    SignupRecord signup;
    IndexRecord record;
    for (std::uint64_t s = 1;; ++s, ++r) {
        ReadResult read = signups.read(s, signup);
        if (is_empty_record(signup))
            break;
        std::array<char, 4> phone4 = phone4_of(field(signup.phone));
        add_phone4_line(lines, phone4, terminal);
        assign(record.name, field(signup.user_id));
        assign(record.name_line2, field(signup.name_line2));
        assign(record.birthday, field(signup.birthday));
        assign(record.address, field(signup.address));
        assign(record.address_line2, field(signup.address_line2));
        assign(record.phone, field(signup.phone));
        assign(record.phone4, {phone4.data(), phone4.size()});
        index.write(r, record);
        if (read.came_up_short())
            break;
    }
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"indexfeed", help_text}, feed_index);
}
