/*
 * Runs indexfeed and listimport as real programs on a prepared Board and checks exit code, console
 * text and the exact bytes of the index userid.dta. indexfeed appends one 143-byte record for each
 * 1018-byte sign-up record under hostsys; listimport makes the same kind of record from 13-line
 * report blocks in the working directory and writes from record 1. The helpers at the top build an
 * input and its expected record from the same values, so the two must be changed together. The
 * tests then vary where the input ends, what the index held before, and which file or device
 * fails.
 */
#include "e2e.h"
#include "records.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace e2e;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {
// --- indexfeed -------------------------------------------------------------------------------

// Applicant i with another phone.
std::string applicant_with_phone(int i, std::string phone) {
    // Starts from the same applicant(i) as applicant_index_record, so the sign-up record and the
    // expected index record describe one person and only the phone is set by the test.
    SignupFields f = applicant(i);
    f.phone = std::move(phone);
    return signup_record(f);
}

// The index record indexfeed makes of applicant_with_phone(i, phone).
std::string applicant_index_record(int i, std::string_view phone, std::string_view phone4) {
    SignupFields f = applicant(i);
    // The seven fields fill the record's 143 bytes: four of 29, the birthday's 8, the phone's 15
    // and phone4's 4.
    return index_record(f.user_id, f.name_line2, f.birthday, f.address, f.address_line2, phone,
                        phone4);
}

// Paired by index: phone4s[i] holds the last four characters of phones[i]. The three endings
// differ, so a record or console line out of order shows up.
const std::string phones[] = {"555-123-4567", "555-987-6543", "555-000-1111"};
const std::string phone4s[] = {"4567", "6543", "1111"};

std::string three_applicants() {
    std::string file;
    // Applicants count from 1 and phones from 0: applicant 1 has 555-123-4567.
    for (int i = 0; i < 3; ++i)
        file += applicant_with_phone(i + 1, phones[i]);
    return file;
}

// Must keep the order and pairing of three_applicants: 3 records of 143 bytes, 429 in all.
std::string three_appended() {
    std::string records;
    for (int i = 0; i < 3; ++i)
        records += applicant_index_record(i + 1, phones[i], phone4s[i]);
    return records;
}

// Filler records told apart only by the number in their first field, so a comparison shows which
// of them were kept, moved or overwritten.
std::string old_records(int count) {
    std::string records;
    for (int i = 1; i <= count; ++i)
        records += index_record("OLD " + std::to_string(i), "", "", "", "", "", "");
    return records;
}

// --- listimport ------------------------------------------------------------------------------

std::string block(std::string_view name, std::string_view birthday, std::string_view phone) {
    return userdat_block({.name = std::string(name),
                          .birthday = std::string(birthday),
                          .phone = std::string(phone)});
}

std::string block_record(std::string_view name, std::string_view birthday, std::string_view phone,
                         std::string_view phone4) {
    // The fixed texts are the ones userdat_block puts into a block when only name, birthday and
    // phone are given; a change there has to be repeated here.
    return index_record(name, "second line", birthday, "1 Elm St", "Shelbyville", phone, phone4);
}

const std::string block_a = block("ALICE ADAMS", "02/03/71", "555-210-3344");
const std::string block_b = block("BOB BROWN", "11/30/58", "555-777-8899");
const std::string record_a = block_record("ALICE ADAMS", "02/03/71", "555-210-3344", "3344");
const std::string record_b = block_record("BOB BROWN", "11/30/58", "555-777-8899", "8899");
} // namespace

TEST(IndexFeed, AppendsAfterTheWholeRecords) {
    // The append position follows from the count of whole records, size / 143 rounded down. Two
    // records and 14 bytes make 300 bytes, so record 3 starts at 286 and covers the tail; 143 +
    // 142 = 285 bytes still hold only one whole record, so writing starts at 143. The 429 new
    // bytes are longer than either tail, which is why nothing of it is left in the expected file.
    struct Case {
        const char* name;
        std::string index_before; ///< "<missing>": no index file
        std::string kept;         ///< what stays before the appended records
    } cases[] = {
        {"missing index is created, first record is 1", "<missing>", ""},
        {"empty index", "", ""},
        {"index of 10 records: records 11 to 13", old_records(10), old_records(10)},
        {"2 records and a 14-byte tail: written over the tail",
         old_records(2) + std::string(14, 'T'), old_records(2)},
        {"a tail of 142 bytes", old_records(1) + std::string(142, 'T'), old_records(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        // An empty string already means an existing empty index, so a missing one needs its own
        // mark.
        if (c.index_before != "<missing>")
            board.write(board.hostsys / "userid.dta", c.index_before);
        RunResult run = board.run("indexfeed");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "4567\r\n6543\r\n1111\r\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), c.kept + three_appended());
    }
    // A second run appends the same applicants again; names on the host in any case.
    Board board;
    // The lower-case directory has to go first, or an exact match on it would hide HostSys.
    fs::remove_all(board.hostsys);
    board.write(board.drive / "HostSys" / "BBSSUP.TXT", three_applicants());
    board.write(board.drive / "HostSys" / "UserID.Dta", old_records(1));
    ASSERT_EQ(board.run("indexfeed").exit_code, 0);
    // The second run finds 1 + 3 whole records and appends from record 5; applicants already in
    // the index are not looked for.
    ASSERT_EQ(board.run("indexfeed").exit_code, 0);
    EXPECT_EQ(board.read(board.drive / "HostSys" / "UserID.Dta"),
              old_records(1) + three_appended() + three_appended());
}

TEST(IndexFeed, WhereTheLoopEnds) {
    std::string records = three_applicants();
    // Applicant 9 is filled in apart from the two head bytes, so if the run failed to stop there,
    // 9999 would show on the console and in the index.
    std::string empty_head = applicant_with_phone(9, "555-999-9999");
    // A head without a digit from 1 to 9 marks an empty record; a 0 and a blank meet that although
    // the head is not all blank.
    empty_head.replace(0, 2, "0 ");
    // The third record cut inside its phone: the phone's last two bytes and all after it are NUL.
    const auto& phone = signupkit::field_named(signupkit::signup_fields, "phone");
    // 2 * 1018 bytes skip two whole records; 13 bytes of the phone remain, the 12 of 555-000-1111
    // and one blank.
    std::string short_third = records.substr(0, 2 * 1018 + phone.offset + 13);
    std::string short_phone = pad(phones[2], 13);
    // NULs are not trimmed as blanks are, so phone4 is the last four of all 15 bytes: 1, blank,
    // NUL, NUL. The birthday lies behind the phone in the sign-up record and so becomes 8 NULs.
    short_phone.resize(15, '\0');
    SignupFields third = applicant(3);
    std::string short_record =
        index_record(third.user_id, third.name_line2, std::string(8, '\0'), third.address,
                     third.address_line2, short_phone, "1 \0\0"s);

    // A record is read only up to byte 1015 of its 1018, so a last record lacking its final 3
    // bytes counts as whole. One that is shorter still is used once, with NULs filled in, and ends
    // the run. An empty record ends the run at once, even with full ones behind it.
    struct Case {
        const char* name;
        std::string signups; ///< "<missing>": no sign-up file
        std::string out, appended;
    } cases[] = {
        {"missing sign-up file is created: nothing appended", "<missing>", "", ""},
        {"empty sign-up file", "", "", ""},
        {"first record empty", empty_head + records, "", ""},
        {"second record empty: later records not looked at",
         records.substr(0, 1018) + empty_head + records.substr(1018), "4567\r\n",
         applicant_index_record(1, phones[0], phone4s[0])},
        {"last record whole for the 1015-byte read", records.substr(0, 3 * 1018 - 3),
         "4567\r\n6543\r\n1111\r\n", three_appended()},
        {"short last record: NUL fill, the run ends after it", short_third,
         "4567\r\n6543\r\n1 \0\0\r\n"s, three_appended().substr(0, 2 * 143) + short_record},
        {"all-blank phone: four blanks", applicant_with_phone(1, ""), "    \r\n",
         applicant_index_record(1, "", "    ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        if (c.signups != "<missing>")
            board.write(board.hostsys / "bbssup.txt", c.signups);
        RunResult run = board.run("indexfeed");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        // An empty expectation still asks for an existing file, as read gives "<missing>" for an
        // absent one: the index is created even when nothing is appended.
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), c.appended);
        EXPECT_TRUE(board.exists(board.hostsys / "bbssup.txt"));
    }
}

TEST(IndexFeed, TerminalSeesNoControlBytes) {
    // The phone ends in ESC, BEL, DEL and a high byte: stored as they are, shown as '?' on a
    // terminal, written as stored into a file.
    std::string phone = "555-123-456\x1b\x07\x7f\xe9";
    // The first phone fills the 15-byte field exactly, 11 printable characters and the four odd
    // bytes, so those four are its phone4. The second keeps its inner blank: 555 12 34 gives 2 34.
    std::string signups = applicant_with_phone(1, phone) + applicant_with_phone(2, "555 12 34");
    std::string index = applicant_index_record(1, phone, "\x1b\x07\x7f\xe9") +
                        applicant_index_record(2, "555 12 34", "2 34");

    Board board;
    board.write(board.hostsys / "bbssup.txt", signups);
    RunResult to_file = board.run("indexfeed");
    EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "\x1b\x07\x7f\xe9\r\n2 34\r\n");
    EXPECT_EQ(board.read(board.hostsys / "userid.dta"), index);

    // The skip comes after the checks on file output, so those count on every host.
    if (!test_host::has_pseudo_terminal())
        GTEST_SKIP() << "no terminal to give the program: a console cannot be made and read back "
                        "under Wine";
    Board tty_board;
    tty_board.write(tty_board.hostsys / "bbssup.txt", signups);
    RunResult to_tty = tty_board.run("indexfeed", {.stdout_tty = true});
    EXPECT_EQ(to_tty.exit_code, 0) << to_tty.err;
    // The terminal's output processing turns each LF into CR LF on the way to the screen.
    EXPECT_EQ(to_tty.out, "????\r\r\n2 34\r\r\n");
    // The masking is for the screen alone; the index takes the same bytes as in the run before.
    EXPECT_EQ(tty_board.read(tty_board.hostsys / "userid.dta"), index);
}

TEST(IndexFeed, Failures) {
    {
        SCOPED_TRACE("missing hostsys: nothing written");
        Board board;
        fs::remove_all(board.hostsys);
        RunResult run = board.run("indexfeed");
        EXPECT_EQ(run.exit_code, 66);
        // rfind with start 0 can only match at the very beginning, so this asks that the message
        // comes first on standard error. The checks with find accept text before it.
        EXPECT_EQ(run.err.rfind("indexfeed: c:\\hostsys\\bbssup.txt: Path not found", 0), 0u)
            << run.err;
        EXPECT_EQ(run.out, "");
        // A missing directory is not created, unlike a missing sign-up file inside an existing
        // one.
        EXPECT_FALSE(board.exists(board.hostsys));
    }
    {
        SCOPED_TRACE("index is a directory");
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        // A directory of that name cannot be opened as an index, and the run stops before the
        // first console line.
        fs::create_directory(board.hostsys / "userid.dta");
        RunResult run = board.run("indexfeed");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexfeed: c:\\hostsys\\userid.dta: Path/File access error"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    {
        SCOPED_TRACE("disk full: the console shows the line of the record that failed");
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        board.make_full_disk_file(board.hostsys / "userid.dta");
        RunResult run = board.run("indexfeed");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexfeed: c:\\hostsys\\userid.dta: Disk full"), std::string::npos)
            << run.err;
        // The line of record 1 is shown although its write failed; the lines of records 2 and 3
        // must not appear, since those records did not reach the index.
        EXPECT_EQ(run.out, "4567\r\n");
    }
    // A printed note stands in for GTEST_SKIP, which would return from the whole test and leave
    // out the block after this one.
    if (!test_host::read_only_binds()) {
        std::fprintf(stderr, "[ NOTE     ] read-only index: not run, the read-only mark does not "
                             "bind this user here\n");
    } else {
        SCOPED_TRACE("read-only index: only the first record's line, then Permission denied");
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        board.write(board.hostsys / "userid.dta", old_records(2));
        fs::permissions(board.hostsys / "userid.dta",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // A superuser is not bound by permission bits, so the program has to run as an
        // unprivileged user for the read-only mark to count.
        RunResult run = board.run("indexfeed", {.drop_to_uid = unprivileged_uid()});
        EXPECT_EQ(run.exit_code, 77);
        EXPECT_NE(run.err.find("indexfeed: c:\\hostsys\\userid.dta: Permission denied"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "4567\r\n");
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), old_records(2));
    }
    {
        SCOPED_TRACE("read-only sign-up file is read normally");
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        fs::permissions(board.hostsys / "bbssup.txt",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // Without write permission the sign-up file must still open, even though the program
        // creates that file when it is missing.
        RunResult run = board.run("indexfeed", {.drop_to_uid = unprivileged_uid()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), three_appended());
    }
}

TEST(IndexFeed, FullStandardOutputStops) {
    const fs::path full = test_host::full_device();
    if (full.empty())
        GTEST_SKIP() << "no device that fills on every write to give as standard output here";
    {
        SCOPED_TRACE("the phone4 lines");
        Board board;
        board.write(board.hostsys / "bbssup.txt", three_applicants());
        RunResult run = board.run("indexfeed", {.stdout_file = full});
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_EQ(run.err.rfind("indexfeed: standard output: Disk full", 0), 0u) << run.err;
        // The index has all three records although their lines could not be shown: a console
        // failure changes the exit code but costs no data.
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), three_appended());
    }
    {
        SCOPED_TRACE("--help");
        Board board;
        // --help writes to standard output and touches no index, yet a lost help text must end in
        // the same failure rather than pass as success.
        RunResult run = board.run("indexfeed", {.args = {"--help"}, .stdout_file = full});
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_EQ(run.err.rfind("indexfeed: standard output: Disk full", 0), 0u) << run.err;
    }
}

TEST(IndexFeed, UnreadStandardOutputCompletesTheIndex) {
    // `indexfeed | head -1`: the console lines of a run longer than one batch of record writes
    // (1833) go out while it runs, into a pipe that nobody reads any more. The run still
    // appends every applicant, then reports the console's failure.
    if (!test_host::has_broken_pipe_signal())
        GTEST_SKIP() << "no broken-pipe signal on this host: a write to an unread pipe just fails";
    // 2000 is more than one batch of 1833, so console lines go out while 167 records are still to
    // be written.
    constexpr int applicants = 2000;
    std::string signups, appended;
    for (int i = 1; i <= applicants; ++i) {
        // i % 3 picks from both arrays alike: applicant 1 gets 555-987-6543 and 6543.
        signups += applicant_with_phone(i, phones[i % 3]);
        appended += applicant_index_record(i, phones[i % 3], phone4s[i % 3]);
    }
    Board board;
    board.write(board.hostsys / "bbssup.txt", signups);
    RunResult run = board.run("indexfeed", {.stdout_unread_pipe = true});
    EXPECT_EQ(run.exit_code, 74);
    EXPECT_EQ(run.err.rfind("indexfeed: standard output: Path/File access error", 0), 0u)
        << run.err;
    // One line only: the failure is not said again for later console writes.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string index = board.read(board.hostsys / "userid.dta");
    EXPECT_EQ(index.size(), appended.size());
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing two strings of 286,000
    // bytes.
    EXPECT_TRUE(index == appended);
}

TEST(IndexFeed, ConsoleCountsTheRecordsThatReachedTheIndex) {
    // Records go out in batches of 1833 (256 KiB). A disk that fills inside a batch, inside a
    // record or at a record's edge, in the first batch or a later one: the console shows the
    // lines of the records written whole and of the one that failed, no more.
    if (!test_host::has_file_size_limit())
        GTEST_SKIP() << "no way to limit file sizes on this host";
    constexpr int applicants = 2000;
    std::string signups, lines, appended;
    for (int i = 1; i <= applicants; ++i) {
        // Room for four digits and the closing NUL, enough up to 9999. Numbering the phones gives
        // each applicant a line of its own, 0001 to 2000, which shows exactly where the console
        // stops.
        char phone4[5];
        std::snprintf(phone4, sizeof phone4, "%04d", i);
        std::string phone = "555-000-"s + phone4;
        signups += applicant_with_phone(i, phone);
        lines += phone4 + "\r\n"s;
        appended += applicant_index_record(i, phone, phone4);
    }
    const std::string old = old_records(3);
    // Limits are counted from the end of the 3 old records. With room for 100 records, or for 100
    // and 50 bytes of the next, record 101 fails, so 101 lines show. At 1833 records the whole
    // first batch fits and the second fails at its first record: 1834. At 1900 records and 142
    // bytes, record 1901 lacks one byte and still counts as failed.
    struct Case {
        std::uint64_t limit; // bytes the index may grow to
        int lines;           // records shown
    } cases[] = {
        {old.size() + 100 * 143 + 50, 101},
        {old.size() + 100 * 143, 101},
        {old.size() + 1, 1},
        {old.size() + 1833 * 143, 1834},
        {old.size() + 1900 * 143 + 142, 1901},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        Board board;
        board.write(board.hostsys / "bbssup.txt", signups);
        board.write(board.hostsys / "userid.dta", old);
        RunResult run = board.run("indexfeed", {.file_size_limit = c.limit});
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexfeed: c:\\hostsys\\userid.dta: Disk full"), std::string::npos)
            << run.err;
        // Each line takes 6 bytes, four digits and CR LF, so the first case expects 6 * 101 = 606
        // bytes.
        EXPECT_EQ(run.out, lines.substr(0, 6 * static_cast<std::size_t>(c.lines)));
        // The part of the failed record that fitted stays in the file; nothing is cut back to a
        // record edge.
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"),
                  (old + appended).substr(0, static_cast<std::size_t>(c.limit)));
    }
}

TEST(ListImport, WhereTheReportEnds) {
    // Stops just before the first Phone in the block, so the lines from there to 13 are missing.
    std::string cut_block = block_b.substr(0, block_b.find("Phone"));
    struct Case {
        const char* name;
        std::string report;
        std::string records;
        int exit_code = 0;
    } cases[] = {
        {"empty report", "", ""},
        {"two blocks and nothing after", block_a + block_b, record_a + record_b},
        {"two blocks, no line end after the last", block_a + block_b.substr(0, block_b.size() - 2),
         record_a + record_b},
        {"two blocks then Total", block_a + block_b + "Total users: 2\r\nmore\r\n",
         record_a + record_b},
        {"Total alone", "Total\r\n" + block_a, ""},
        {"Total as line 2", block_a + "\r\nTotal\r\n" + block_b, record_a},
        {"empty line then Total", block_a + block_b + "\r\nTotal users: 2\r\n",
         record_a + record_b},
        {"Ctrl-Z after two blocks",
         block_a + block_b +
             "\x1a"
             "garbage\r\n",
         record_a + record_b},
        {"two blocks then one empty line", block_a + block_b + "\r\n", record_a + record_b, 65},
        {"report cut inside the third block", block_a + block_b + cut_block, record_a + record_b,
         65},
        {"report cut after line 12", block_a + block_b.substr(0, block_b.rfind("Line 13")),
         record_a, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.write("USERDAT.RPT", c.report);
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_EQ(run.out, "");
        if (c.exit_code == 65)
            EXPECT_EQ(run.err.rfind("listimport: USERDAT.RPT: Input past end of file", 0), 0u)
                << run.err;
        else
            EXPECT_EQ(run.err, "");
        // Even with exit code 65 the records of the blocks before the cut stay in the index.
        EXPECT_EQ(board.read("userid.dta"), c.records);
    }
}

// The match is on the first five characters as they stand: "Total users: 2" ends the report, while
// TOTAL, a Total with a blank before it and the four characters Tota do not.
TEST(ListImport, TotalOnlyEndsTheReportAsLine1Or2InExactCase) {
    // Each of these lines is ordinary block content where it stands.
    struct Case {
        const char* name;
        int line; ///< the line of the second block that the text replaces
        std::string text;
    } cases[] = {
        {"capitals", 1, "TOTAL users: 2"},
        {"blank before it", 1, " Total"},
        {"fewer than five characters", 1, "Tota"},
        {"lower case on line 2", 2, "total"},
        {"line 3", 3, "Total"},
        {"line 7", 7, "Total"},
        {"line 13", 13, "Total"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string second;
        std::size_t from = 0;
        // Copies block_b line by line and puts the text in place of one line. The block must keep
        // its 13 lines; one more or less would put the block_a behind it out of step.
        for (int line = 1; line <= 13; ++line) {
            std::size_t end = block_b.find("\r\n", from);
            second += line == c.line ? c.text : block_b.substr(from, end - from);
            second += "\r\n";
            from = end + 2;
        }
        Board board;
        board.write("USERDAT.RPT", block_a + second + block_a);
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string records = board.read("userid.dta");
        // Had the text ended the report, there would be one record of 143 bytes instead of three.
        ASSERT_EQ(records.size(), 3 * 143u);
        EXPECT_EQ(records.substr(0, 143), record_a);
        // Record 3 starts at 2 * 143 = 286. Record 2 is left unchecked, since the replaced line
        // may have changed its fields.
        EXPECT_EQ(records.substr(286), record_a);
    }
}

TEST(ListImport, CutsShortAndLongLines) {
    // 11 characters of lead and then 39 more: the name keeps A to Z and 012, which is 29
    // characters, and loses the rest.
    std::string long_name = "Name line: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#"; // 50 characters
    ASSERT_EQ(long_name.size(), 50u);
    struct Case {
        const char* name;
        std::string line1, line3, line7;
        std::string name_field, birthday, phone, phone4;
    } cases[] = {
        {"line 1 of 11 characters, line 7 of 14", "User Name: ", std::string(60, 'b'),
         "Phone Number: ", "", "bbbbbbbb", "", "    "},
        {"line 1 of 50: its characters 12 to 40", long_name, std::string(52, ' ') + "01/02/34",
         "Phone Number: 555-123-4567    more", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "01/02/34",
         "555-123-4567   ", "4567"},
        {"line 3 of 56: birthday of four and four blanks", "User Name: X",
         std::string(52, ' ') + "12/3", "Phone Number: 555-1234", "X", "12/3", "555-1234", "1234"},
        {"line 7 of 24 ending in two blanks: same phone4", "User Name: X", "",
         "Phone Number: 555-1234  ", "X", "", "555-1234", "1234"},
        {"line 7 of 22 ending in a blank", "User Name: X", "", "Phone Number: 555-123 ", "X", "",
         "555-123", "-123"},
        {"empty lines", "", "", "", "", "", "", "    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines other than 1, 3 and 7 are empty, which is why the expected record has an empty
        // second name line and address. They must still be there, because a block is counted by
        // its 13 lines.
        std::string report = c.line1 + "\r\n\r\n" + c.line3 + "\r\n\r\n\r\n\r\n" + c.line7 + "\r\n";
        for (int line = 8; line <= 13; ++line)
            report += "\r\n";
        Board board;
        board.write("USERDAT.RPT", report);
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read("userid.dta"),
                  index_record(c.name_field, "", c.birthday, "", "", c.phone, c.phone4));
    }
}

TEST(ListImport, WritesFromRecord1AndNeverShortens) {
    std::string old = old_records(5);
    // The index is opened without being truncated, so a short report replaces only the first
    // records. Three blocks cover bytes 0 to 428, and old records 4 and 5 stay from byte 429 on.
    struct Case {
        const char* name;
        std::string report, index_after;
    } cases[] = {
        {"3 blocks over 5 records: 4 and 5 stay", block_a + block_b + block_a,
         record_a + record_b + record_a + old.substr(3 * 143)},
        {"empty report leaves the index as it was", "", old},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.write("userid.dta", old);
        board.write("USERDAT.RPT", c.report);
        ASSERT_EQ(board.run("listimport").exit_code, 0);
        EXPECT_EQ(board.read("userid.dta"), c.index_after);
    }
}

TEST(ListImport, ReportNameInAnyCase) {
    for (const char* name : {"userdat.rpt", "UserDat.Rpt", "USERDAT.RPT"}) {
        SCOPED_TRACE(name);
        Board board;
        // Each Board holds the report under one spelling only, so finding it depends on the match
        // without regard to case and not on a choice between files.
        board.write(name, block_a);
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read("userid.dta"), record_a);
    }
}

TEST(ListImport, Failures) {
    {
        SCOPED_TRACE("missing report: the index is not created");
        Board board;
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 66);
        EXPECT_EQ(run.err.rfind("listimport: USERDAT.RPT: File not found", 0), 0u) << run.err;
        // The report is opened before the index, so a missing one leaves no empty userid.dta
        // behind.
        EXPECT_FALSE(board.exists("userid.dta"));
    }
    {
        SCOPED_TRACE("index is a directory");
        Board board;
        board.write("USERDAT.RPT", block_a);
        // listimport keeps its index in the working directory, not in hostsys as indexfeed does.
        fs::create_directory(board.work / "userid.dta");
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("listimport: userid.dta: Path/File access error"), std::string::npos)
            << run.err;
    }
    {
        SCOPED_TRACE("disk full");
        Board board;
        board.write("USERDAT.RPT", block_a + block_b);
        board.make_full_disk_file("userid.dta");
        RunResult run = board.run("listimport");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("listimport: userid.dta: Disk full"), std::string::npos) << run.err;
    }
    {
        SCOPED_TRACE("a write-only index is written: it opens write-only");
        Board board;
        board.write("USERDAT.RPT", block_a + block_b);
        board.write("userid.dta", old_records(3));
        fs::permissions(board.at("userid.dta"), fs::perms::owner_write | fs::perms::group_write |
                                                    fs::perms::others_write);
        // For an unprivileged user the missing read permission counts, so an open for both reading
        // and writing would be refused here.
        RunResult run = board.run("listimport", {.drop_to_uid = unprivileged_uid()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The test itself has to read the file back, so the owner's read permission is added after
        // the run.
        fs::permissions(board.at("userid.dta"), fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(board.read("userid.dta"), record_a + record_b + old_records(3).substr(2 * 143));
    }
}
