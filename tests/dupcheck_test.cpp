// signupdups and indexdups, end to end: the built programs on scratch boards, reports compared
// byte for byte.

#include "e2e.h"
#include "report_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace e2e;
namespace fs = std::filesystem;

namespace {
// Each length leaves out the CRLF itself, so "ab\r\n \r\n" gives {2, 1}. Bytes after the last CRLF
// are not counted; an unended last line shows up as a missing entry, not as a length.
std::vector<std::size_t> line_lengths(std::string_view text) {
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0, end; (end = text.find(crlf, at)) != std::string_view::npos;
         at = end + 2)
        lengths.push_back(end - at);
    return lengths;
}

// Fills two fields with fixed text, as no test here varies them. phone4 is passed separately from
// phone and never derived from it, so a case can store a phone4 that disagrees with the phone
// beside it.
std::string user(std::string_view name, std::string_view birthday, std::string_view address,
                 std::string_view phone, std::string_view phone4) {
    return index_record(name, "line 2", birthday, address, "line 4", phone, phone4);
}

// Shared by most tests as the sign-up that must hit john_indexed on birthday, phone4 and address
// at once. Changing a field here changes the literal lines and line lengths expected further down.
const std::string john = signup_record({.user_id = "JOHN Q PUBLIC",
                                        .address = "123 Elm Street",
                                        .phone = "555-123-4567",
                                        .birthday = "01/02/65"});
// The index record indexfeed makes of john: phone4 "4567" by the phone4 rule.
const std::string john_indexed =
    user("JOHN Q PUBLIC", "01/02/65", "123 Elm Street", "555-123-4567", "4567");

// The report is held as a copy of its bytes, because the Board it came from is local to the helper
// that ran the program.
struct Screened {
    RunResult run;
    std::string report;
};
// Each call uses a new Board, so no report or index is left over from an earlier run. The sign-ups
// go into the hostsys directory, while the index and report are in the board's working directory.
// program may also be a relative path to another build that reads and writes the same file names.
Screened signupdups(const std::string& signups, const std::string& index,
                    std::string_view program = "signupdups") {
    Board board;
    board.write(board.hostsys / "bbssup.txt", signups);
    board.write("userid.dta", index);
    RunResult run = board.run(program);
    return {run, board.read("possdup.rpt")};
}
// Same scheme as signupdups(), but both inputs lie in the working directory and the report is
// cuposdup.rpt.
Screened indexdups(const std::string& candidates, const std::string& index,
                   std::string_view program = "indexdups") {
    Board board;
    board.write("userid.dup", candidates);
    board.write("userid.dta", index);
    RunResult run = board.run(program);
    return {run, board.read("cuposdup.rpt")};
}
} // namespace

TEST(SignupDups, IndexedApplicantMatchesOnAllThree) {
    Screened s = signupdups(john, john_indexed);
    // A failed run ends the test here and prints the program's stderr, instead of adding a
    // confusing report mismatch.
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.run.err, "");
    // Record numbers count from 1 in signup_at and user_at.
    std::string s1 = signup_at(john, 1);
    EXPECT_EQ(s.report, possdup_heading() + signup_block(s1, john_indexed, 'b') +
                            signup_block(s1, john_indexed, 'p') +
                            signup_block(s1, john_indexed, 'a'));
    EXPECT_EQ(line_lengths(s.report),
              (std::vector<std::size_t>{40, 47, 47, 1, 54, 54, 21, 1, 68, 68, 30, 1}));
    // The body is spelled out as literals, so an error in signup_block that happened to agree with
    // the program would still fail here. The birthday block has no "Match on" line in this report,
    // and the 12-character phone is filled with blanks to 15.
    EXPECT_EQ(s.report.substr(possdup_heading().size()),
              "New user: " + pad("JOHN Q PUBLIC", 29) +
                  "01/02/65\r\n"
                  "Old user: " +
                  pad("JOHN Q PUBLIC", 29) +
                  "01/02/65\r\n \r\n"
                  "New user: " +
                  pad("JOHN Q PUBLIC", 29) +
                  "555-123-4567   \r\n"
                  "Old user: " +
                  pad("JOHN Q PUBLIC", 29) +
                  "555-123-4567   \r\n"
                  "Match on Phone4: 4567\r\n \r\n"
                  "New user: " +
                  pad("JOHN Q PUBLIC", 29) + pad("123 Elm Street", 29) +
                  "\r\n"
                  "Old user: " +
                  pad("JOHN Q PUBLIC", 29) + pad("123 Elm Street", 29) +
                  "\r\n"
                  "Match on Left Address (3): 123\r\n \r\n");
}

// One applicant against one user per case, with the other fields chosen to differ, so that a block
// can come only from the rule the case names. For example, "12 Oak" and "12 Elm" share "12 " and
// part at the fourth byte, which this program does not compare.
TEST(SignupDups, OnePairCases) {
    struct Case {
        const char* name;
        std::string signup, index;
        // One letter for each expected block, in report order: b for birthday, p for phone4, a for
        // address. An empty string means the heading alone.
        const char* tests;
    } cases[] = {
        {"blank birthdays are equal",
         signup_record({.user_id = "A", .address = "1 Oak", .phone = "555-0001"}),
         user("B", "", "2 Elm", "555-9999", "9999"), "b"},
        {"addresses beginning with three blanks",
         signup_record(
             {.user_id = "A", .address = "   x", .phone = "555-0001", .birthday = "01/01/01"}),
         user("B", "02/02/02", "   y", "555-9999", "9999"), "a"},
        {"blank phone has a blank phone4",
         signup_record({.user_id = "A", .address = "1 Oak", .birthday = "01/01/01"}),
         user("B", "02/02/02", "2 Elm", "", "    "), "p"},
        {"letter case counts",
         signup_record({.user_id = "A",
                        .address = "Elm Street 5",
                        .phone = "555-0001",
                        .birthday = "01/01/01"}),
         user("B", "02/02/02", "ELM STREET 5", "555-9999", "9999"), ""},
        {"eight characters then seven blanks",
         signup_record(
             {.user_id = "A", .address = "1 Oak", .phone = "555-1234", .birthday = "01/01/01"}),
         user("B", "02/02/02", "2 Elm", "other", "1234"), "p"},
        {"phone4 by the rule, not the last four",
         signup_record(
             {.user_id = "A", .address = "1 Oak", .phone = "555-1234", .birthday = "01/01/01"}),
         user("B", "02/02/02", "2 Elm", "other", "    "), ""},
        {"names are not compared",
         signup_record(
             {.user_id = "SAME", .address = "1 Oak", .phone = "555-0001", .birthday = "01/01/01"}),
         user("SAME", "02/02/02", "2 Elm", "555-9999", "9999"), ""},
        {"three characters only",
         signup_record(
             {.user_id = "A", .address = "12 Oak", .phone = "555-0001", .birthday = "01/01/01"}),
         user("B", "02/02/02", "12 Elm", "555-9999", "9999"), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screened s = signupdups(c.signup, c.index);
        ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
        std::string expected = possdup_heading();
        // The index string is passed whole as the user record, which works only because each case
        // holds a single user.
        for (const char* t = c.tests; *t; ++t)
            expected += signup_block(signup_at(c.signup, 1), c.index, *t);
        EXPECT_EQ(s.report, expected);
    }
}

// The blank applicant is a real outer record: its blank birthday hits U3, and its blank phone4 and
// address start hit U4. ANN hits U2 by birthday and U5 by phone4 1111 and by "7 P"; CAL hits U1 by
// phone4 3333. CAL's block comes last although U1 is first in the index, since applicants set the
// outer order.
TEST(SignupDups, BlocksInRecordOrderAndBlankRecordsScreened) {
    // Three applicants, the second all blanks (the empty-record test would stop there), against
    // five users.
    std::string blank(1018, ' ');
    // The order of the three records matters: the blank one stands between two others, so a
    // program that stopped at it would lose CAL's block.
    std::string signups = signup_record({.user_id = "ANN",
                                         .address = "7 Pine Rd",
                                         .phone = "555-000-1111",
                                         .birthday = "03/03/73"}) +
                          blank +
                          signup_record({.user_id = "CAL",
                                         .address = "9 Birch",
                                         .phone = "555-222-3333",
                                         .birthday = "04/04/74"});
    std::string index = user("U1", "09/09/99", "1 Oak", "555-222-3333", "3333") +
                        user("U2", "03/03/73", "2 Oak", "x", "xxxx") +
                        user("U3", "", "3 Oak", "x", "xxxx") +
                        user("U4", "05/05/75", "   Far", "x", "    ") +
                        user("U5", "06/06/76", "7 Poplar", "555-777-1111", "1111");
    Screened s = signupdups(signups, index);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    // These read records out of the joined files, so the expected blocks use the same bytes the
    // program was given.
    auto S = [&](std::size_t r) { return signup_at(signups, r); };
    auto U = [&](std::size_t j) { return user_at(index, j); };
    EXPECT_EQ(s.report, possdup_heading() + signup_block(S(1), U(2), 'b') + signup_block(S(1), U(5), 'p') +
                            signup_block(S(1), U(5), 'a') + signup_block(S(2), U(3), 'b') +
                            signup_block(S(2), U(4), 'p') + signup_block(S(2), U(4), 'a') +
                            signup_block(S(3), U(1), 'p'));
}

// Covers files whose length is not a whole number of records. A partial last record still takes
// part in the screening, but nothing after it does.
TEST(SignupDups, TailsAndShortReads) {
    // A sign-up record of 30 bytes and an index record of 10: both NUL-filled, so their
    // birthdays, phone4s and address starts are all NUL and match each other; no record past
    // either end is compared.
    std::string signups = john + john.substr(0, 30);
    // Whole records match whole ones and tails match tails, giving six blocks. The two mixed pairs
    // give none, because john's filled fields differ from NUL bytes.
    std::string index = john_indexed + john_indexed.substr(0, 10);
    Screened s = signupdups(signups, index);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    std::string s2 = signup_at(signups, 2), u2 = user_at(index, 2);
    std::string all = possdup_heading();
    for (char t : {'b', 'p', 'a'})
        all += signup_block(signup_at(signups, 1), john_indexed, t);
    for (char t : {'b', 'p', 'a'})
        all += signup_block(s2, u2, t);
    EXPECT_EQ(s.report, all);
    // The report carries the NUL bytes through unchanged; eight in a row is the width of a
    // birthday.
    EXPECT_NE(s.report.find(std::string(8, '\0')), std::string::npos);
    // A record wholly past the end (all NUL) is never compared, so a tail against whole
    // records finds nothing.
    for (const auto& [tail_signups, tail_index] : {std::pair{john.substr(0, 30), john_indexed},
                                                   std::pair{john, john_indexed.substr(0, 10)}}) {
        Screened t = signupdups(tail_signups, tail_index);
        ASSERT_EQ(t.run.exit_code, 0) << t.run.err;
        EXPECT_EQ(t.report, possdup_heading());
    }

    // Each length cuts a file of three identical records. 2 x 1018 - 3 = 2033 bytes leaves 1015
    // bytes of record 2, and 2 x 1018 + 1015 = 3051 leaves 1015 of record 3; both are still
    // screened. At exactly 2036 bytes no third record may appear.
    struct Case {
        const char* name;
        std::size_t length;
        // Number of records expected in the report, counting a short last one.
        std::size_t screened;
    } cases[] = {
        // Record 2 comes up short at 1016 bytes (one missing byte lies inside the read); the
        // report is that of two whole records.
        {"2 x 1018 - 3", 2 * 1018 - 3, 2},
        {"2 x 1018 + 1015: record 3 short by one", 2 * 1018 + 1015, 3},
        {"exactly 2 records", 2 * 1018, 2},
    };
    std::string three = john + john + john;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screened t = signupdups(three.substr(0, c.length), john_indexed);
        ASSERT_EQ(t.run.exit_code, 0) << t.run.err;
        std::string expected = possdup_heading();
        // Expected blocks are cut from the full three records, not from the shortened input, so
        // the test also shows that the missing last bytes do not reach the report.
        for (std::size_t r = 1; r <= c.screened; ++r)
            for (char test : {'b', 'p', 'a'})
                expected += signup_block(signup_at(three, r), john_indexed, test);
        EXPECT_EQ(t.report, expected);
    }
}

// With either side empty there is no pair to compare, yet the heading is still written.
TEST(SignupDups, EmptyFilesGiveTheHeadingAlone) {
    for (const auto& [signups, index] :
         {std::pair{std::string(), john_indexed}, std::pair{john, std::string()}}) {
        Screened s = signupdups(signups, index);
        ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
        EXPECT_EQ(s.report, possdup_heading());
    }
    // Missing files are created empty and stay.
    Board board;
    // The old text must be replaced rather than added to, even on a run that finds no input.
    board.write("possdup.rpt", "old report\r\nmore\r\n");
    RunResult run = board.run("signupdups");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(board.read("possdup.rpt"), possdup_heading());
    EXPECT_EQ(board.read(board.hostsys / "bbssup.txt"), "");
    EXPECT_EQ(board.read("userid.dta"), "");
}

// Besides exit codes and messages, these cases pin the order in which files are opened:
// bbssup.txt, then userid.dta, then the report. An input that cannot be opened therefore leaves
// the previous report as it was.
TEST(SignupDups, Failures) {
    const std::string old_report = "old report\r\n";
    {
        SCOPED_TRACE("missing c:\\hostsys: the old report stays");
        Board board;
        fs::remove_all(board.hostsys);
        board.write("possdup.rpt", old_report);
        RunResult run = board.run("signupdups");
        EXPECT_EQ(run.exit_code, 66);
        // rfind with position 0 tests that stderr begins with this text; anything may follow it.
        EXPECT_EQ(run.err.rfind("signupdups: c:\\hostsys\\bbssup.txt: Path not found", 0), 0u)
            << run.err;
        EXPECT_EQ(board.read("possdup.rpt"), old_report);
        // The run stopped at the sign-up file, before the step that creates a missing index.
        EXPECT_FALSE(board.exists("userid.dta"));
    }
    {
        SCOPED_TRACE("userid.dta a directory: the old report stays");
        Board board;
        board.write(board.hostsys / "bbssup.txt", john);
        // A directory under the file's name makes the open fail without relying on permissions.
        fs::create_directory(board.work / "userid.dta");
        board.write("possdup.rpt", old_report);
        RunResult run = board.run("signupdups");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("signupdups: userid.dta: Path/File access error"), std::string::npos)
            << run.err;
        EXPECT_EQ(board.read("possdup.rpt"), old_report);
    }
    {
        SCOPED_TRACE("disk full");
        Board board;
        board.write(board.hostsys / "bbssup.txt", john);
        board.write("userid.dta", john_indexed);
        board.make_full_disk_file("possdup.rpt");
        RunResult run = board.run("signupdups");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("signupdups: possdup.rpt: Disk full"), std::string::npos) << run.err;
    }
}

// Uses a candidate whose name differs from the index name, since equal names would suppress every
// block. Unlike possdup.rpt, this report has no heading and starts directly with the first block.
TEST(IndexDups, DifferentNamesMatchOnAllThreeInFourteenLines) {
    std::string candidate =
        user("JOHN PUBLIC", "01/02/65", "123 Elm Street", "555-123-4567", "4567");
    Screened s = indexdups(candidate, john_indexed);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    EXPECT_EQ(s.run.out + s.run.err, "");
    EXPECT_EQ(s.report, candidate_block(candidate, john_indexed, 'b') +
                            candidate_block(candidate, john_indexed, 'p') +
                            candidate_block(candidate, john_indexed, 'a'));
    // Name lines are 10 + 29 = 39 bytes, and the birthday block ends with "Match on Birthday
    // 01/02/65", 18 + 8 = 26. The address block is the longest, with two more lines after its
    // match line, which brings the total to fourteen.
    EXPECT_EQ(line_lengths(s.report),
              (std::vector<std::size_t>{39, 39, 26, 1, 39, 39, 20, 1, 39, 39, 27, 44, 44, 1}));
    // Takes the first three lines with their CRLFs: two of 39 + 2 = 41 bytes and one of 26 + 2 =
    // 28.
    EXPECT_EQ(s.report.substr(0, 2 * 41 + 28), "New user: " + pad("JOHN PUBLIC", 29) +
                                                   "\r\nOld user: " + pad("JOHN Q PUBLIC", 29) +
                                                   "\r\nMatch on Birthday 01/02/65\r\n");
}

// The rules that differ from signupdups get their own cases: equal names are skipped, four address
// bytes are compared, and phone4 is taken as stored on both sides. Thus "12 Oak" and "12 Elm", a
// hit there, are no hit here, and two equal phones with phone4 9999 and 1234 do not match.
TEST(IndexDups, OnePairCases) {
    struct Case {
        const char* name;
        std::string candidate, index;
        // Same letters as in the sign-up cases; an empty string here means an empty report, as
        // there is no heading.
        const char* tests;
    } cases[] = {
        {"equal names give nothing", john_indexed, john_indexed, ""},
        {"names differing in case are different",
         user("john q public", "01/02/65", "123 Elm", "x", "4567"), john_indexed, "bpa"},
        {"blank birthdays", user("A", "", "1 Oak", "x", "1111"),
         user("B", "", "2 Elm", "y", "2222"), "b"},
        {"addresses beginning with four blanks", user("A", "01/01/01", "    x", "x", "1111"),
         user("B", "02/02/02", "    y", "y", "2222"), "a"},
        {"three agree, the fourth differs", user("A", "01/01/01", "12 Oak", "x", "1111"),
         user("B", "02/02/02", "12 Elm", "y", "2222"), ""},
        {"stored phone4, not the phone", user("A", "01/01/01", "1 Oak", "555-1234", "9999"),
         user("B", "02/02/02", "2 Elm", "555-1234", "1234"), ""},
        {"stored phone4 of both", user("A", "01/01/01", "1 Oak", "1", "ab c"),
         user("B", "02/02/02", "2 Elm", "2", "ab c"), "p"},
        {"letter case in addresses", user("A", "01/01/01", "Elm St", "x", "1111"),
         user("B", "02/02/02", "ELM St", "y", "2222"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screened s = indexdups(c.candidate, c.index);
        ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
        std::string expected;
        for (const char* t = c.tests; *t; ++t)
            expected += candidate_block(c.candidate, c.index, *t);
        EXPECT_EQ(s.report, expected);
    }
}

// Screening a file against itself meets each pair from both sides, so ANN and BOB give two blocks
// with the roles swapped. No record is paired with itself, because its name equals its own. ANN
// and the second ANN share phone4 1111 and still give nothing.
TEST(IndexDups, SameRecordsInBothFilesReportEveryPairTwice) {
    std::string a = user("ANN", "03/03/73", "1 Oak", "x", "1111");
    std::string b = user("BOB", "03/03/73", "2 Elm", "y", "2222");
    std::string c = user("CAL", "04/04/74", "3 Ash", "z", "3333");
    std::string d =
        user("ANN", "05/05/75", "4 Fir", "w", "1111"); // same name as a: never paired with it
    std::string file = a + b + c + d;
    Screened s = indexdups(file, file);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    EXPECT_EQ(s.report, candidate_block(a, b, 'b') + candidate_block(b, a, 'b'));
}

// The 10-byte tails hold enough of the name to tell them apart, which this program needs before it
// compares anything. The two whole records, ZED and john, differ on all three tests, so only the
// tail pair reports.
TEST(IndexDups, TailsAndEmptyFiles) {
    // Tails of 10 bytes in both files: different names, NUL keys that match each other.
    std::string candidates = user("ZED", "07/07/77", "9 Yew", "q", "9999") +
                             user("CANDIDATE", "", "", "", "").substr(0, 10);
    std::string index = john_indexed + user("USER TAIL", "", "", "", "").substr(0, 10);
    Screened s = indexdups(candidates, index);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    std::string c2 = user_at(candidates, 2), u2 = user_at(index, 2);
    EXPECT_EQ(s.report, candidate_block(c2, u2, 'b') + candidate_block(c2, u2, 'p') +
                            candidate_block(c2, u2, 'a'));

    // No hits: empty files, equal names, and tails against whole records (records wholly past
    // the end, all NUL, are never compared).
    std::string tail = user("CANDIDATE", "", "", "", "").substr(0, 10);
    for (const auto& [dup, dta] :
         {std::pair{std::string(), john_indexed}, std::pair{john_indexed, std::string()},
          std::pair{john_indexed, john_indexed}, std::pair{tail, john_indexed},
          std::pair{john_indexed, tail}}) {
        Screened e = indexdups(dup, dta);
        ASSERT_EQ(e.run.exit_code, 0) << e.run.err;
        EXPECT_EQ(e.report, "");
    }
    Board board;
    // With neither input present, the run must still empty the old report and create both inputs.
    board.write("cuposdup.rpt", "old\r\n");
    ASSERT_EQ(board.run("indexdups").exit_code, 0);
    EXPECT_EQ(board.read("cuposdup.rpt"), "");
    EXPECT_EQ(board.read("userid.dta"), "");
    EXPECT_EQ(board.read("userid.dup"), "");
}

// The opening order here is report, userid.dta, userid.dup, the reverse of signupdups as far as
// the report goes. A failed input therefore costs the previous report.
TEST(IndexDups, Failures) {
    {
        SCOPED_TRACE("userid.dta a directory: the report was opened first");
        Board board;
        board.write("cuposdup.rpt", "old\r\n");
        fs::create_directory(board.work / "userid.dta");
        RunResult run = board.run("indexdups");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexdups: userid.dta: Path/File access error"), std::string::npos)
            << run.err;
        // Already emptied when the index failed to open, whereas signupdups keeps its old report
        // in the same situation.
        EXPECT_EQ(board.read("cuposdup.rpt"), "");
        // userid.dup is opened after the index, so this run never got as far as creating it.
        EXPECT_FALSE(board.exists("userid.dup"));
    }
    {
        SCOPED_TRACE("userid.dup a directory");
        Board board;
        fs::create_directory(board.work / "userid.dup");
        RunResult run = board.run("indexdups");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexdups: userid.dup: Path/File access error"), std::string::npos)
            << run.err;
        // Created by the run itself, which shows that the index was opened before the candidates
        // failed.
        EXPECT_TRUE(board.exists("userid.dta"));
    }
    {
        SCOPED_TRACE("disk full");
        Board board;
        // The shared birthday is needed: with no heading in this report, a run without a hit would
        // have nothing to write and the full disk would go unnoticed.
        board.write("userid.dup", user("JOHN PUBLIC", "01/02/65", "1", "", ""));
        board.write("userid.dta", john_indexed);
        board.make_full_disk_file("cuposdup.rpt");
        RunResult run = board.run("indexdups");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("indexdups: cuposdup.rpt: Disk full"), std::string::npos) << run.err;
    }
}

// Accepts a plain number or one with a suffix such as M or G. Zero, a minus sign, letters alone
// and a blank before the suffix are refused with exit code 64.
TEST(DupCheck, MemoryVariable) {
    struct Case {
        const char* value;
        int exit_code;
    } cases[] = {
        {"64M", 0}, {"1G", 0}, {"2000000", 0}, {"abc", 64}, {"0", 64}, {"64 M", 64}, {"-1", 64},
    };
    for (std::string program : {"signupdups", "indexdups"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(program + " SIGNUPKIT_MEMORY=" + c.value);
            Board board;
            // Both old reports are laid out for both programs, so a refused run can be shown to
            // have touched neither.
            board.write("possdup.rpt", "old\r\n");
            board.write("cuposdup.rpt", "old\r\n");
            RunResult run = board.run(program, {.env = {{"SIGNUPKIT_MEMORY", c.value}}});
            EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
            // An accepted value is checked only for a successful run on missing inputs; the
            // remaining checks apply to refusals.
            if (c.exit_code == 0)
                continue;
            // Compares the whole of stderr, so the message must name the program, quote the value
            // as given and be the only output there.
            EXPECT_EQ(run.err, program + ": SIGNUPKIT_MEMORY='" + c.value +
                                   "' is not a size (e.g. 64M, 512M, 2G)\n");
            // Refused before any file is opened.
            EXPECT_FALSE(board.exists(board.hostsys / "bbssup.txt"));
            EXPECT_FALSE(board.exists("userid.dta"));
            EXPECT_FALSE(board.exists("userid.dup"));
            EXPECT_EQ(board.read("possdup.rpt"), "old\r\n");
            EXPECT_EQ(board.read("cuposdup.rpt"), "old\r\n");
        }
    }
}

// Generated data with short cycles makes many records share keys, which gives long reports with
// many blocks per outer record. Both builds get identical files, and any difference in matches,
// order or bytes fails.
TEST(DupCheck, ProgramsEqualTheirNestedLoopBuilds) {
    // The benchmark's reference builds in build/bench give the same bytes as the programs.
    auto birthday = [](int i) {
        // Every seventh birthday is blank, so blank keys match each other too; the others run over
        // nine months, for example i = 10 gives "02/01/70".
        return i % 7 == 0 ? std::string() : "0" + std::to_string(i % 9 + 1) + "/01/70";
    };
    // Thirteen different house numbers, 100 to 112, so the first three bytes alone decide an
    // address match.
    auto address = [](int i) { return std::to_string(100 + i % 13) + " Main St"; };
    auto phone = [](int i) {
        return "555-" + std::to_string(1000 + i % 17) + std::string(i % 5, ' ');
    };
    std::string signups, index, candidates;
    // The multipliers 3, 5 and 2 make each field step through its cycle at its own pace, so
    // applicants do not simply repeat the index records' combinations.
    for (int i = 0; i < 40; ++i)
        signups += signup_record({.user_id = "APPLICANT " + std::to_string(i),
                                  .address = address(i * 3),
                                  .phone = phone(i * 5),
                                  .birthday = birthday(i * 2)});
    // Adds a partial record, 700 of 1018 bytes, so that the two builds are also compared on how
    // they treat a tail.
    signups += signups.substr(0, 700);
    for (int j = 0; j < 400; ++j) {
        std::string p = phone(j);
        // Names repeat every 50 users and every 45 candidates, so each candidate meets several
        // index records with its own name that indexdups must skip.
        index += user("USER " + std::to_string(j % 50), birthday(j), address(j), p, p.substr(4, 4));
        if (j < 60)
            candidates += user("USER " + std::to_string(j % 45), birthday(j + 1), address(j + 2), p,
                               p.substr(5, 4));
    }
    index += index.substr(0, 100);
    for (std::string program : {"signupdups", "indexdups"}) {
        SCOPED_TRACE(program);
        bool signup = program == "signupdups";
        Screened fast = signup ? signupdups(signups, index) : indexdups(candidates, index);
        Screened nested = signup ? signupdups(signups, index, "../bench/signupdups_nested")
                                 : indexdups(candidates, index, "../bench/indexdups_nested");
        ASSERT_EQ(fast.run.exit_code, 0) << fast.run.err;
        ASSERT_EQ(nested.run.exit_code, 0) << nested.run.err;
        // Guards against an empty agreement: two reports with few or no blocks would be equal
        // without proving much.
        EXPECT_GT(fast.report.size(), 50000u);
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two very large reports,
        // which EXPECT_EQ would do.
        EXPECT_TRUE(fast.report == nested.report);
    }
}

// The screens' rules, byte by byte at the edges of each compared field, and the order of the
// blocks, written from the report rules rather than from the programs' screen descriptions:
// a key built from too few bytes, or blocks grouped by test before index record, fails here.
namespace {
// One person can be written either as a sign-up or as an index record, so the same case drives
// both programs.
struct Person {
    std::string name, birthday, address, phone, phone4;
};
// Neither matches the other on any test.
const Person someone{"APPLICANT", "01/02/65", "123 Elm Street", "555-123-4567", "4567"};
const Person other{"OLD USER", "09/09/99", "999 Oak", "555-000-0000", "0000"};
// phone4 is dropped, as a sign-up record has no such field; signupdups works it out from the
// phone.
std::string as_signup(const Person& p) {
    return signup_record(
        {.user_id = p.name, .address = p.address, .phone = p.phone, .birthday = p.birthday});
}
std::string as_user(const Person& p) {
    return user(p.name, p.birthday, p.address, p.phone, p.phone4);
}
// Works on its own copy, so someone and other stay unchanged, and calls can be nested to alter two
// fields.
Person with(Person p, std::string Person::*field, std::string value) {
    p.*field = std::move(value);
    return p;
}
// Exactly 29 characters, the full width of the name column, so two such names differ in the last
// byte alone.
std::string name29(char last) {
    return std::string(28, 'N') + last;
}
} // namespace

// Starts from two people who match on nothing and changes one field, or a name as well, so each
// case isolates one byte. "123-Elm Street" against "123 Elm Street" agrees in three bytes and
// parts at the fourth: signupdups reports it and indexdups does not. A NUL inside a birthday is
// built with an explicit length, since a plain literal would end before it.
TEST(ScreeningRules, EdgeBytesOfEachTest) {
    struct Case {
        const char* name;
        // outer is the sign-up in the first run and the candidate in the second; user is the
        // single index record in both.
        Person outer, user;
        const char* signup_tests;    ///< possdup.rpt: 3 address bytes, phone4 by the rule
        const char* candidate_tests; ///< cuposdup.rpt: 4 address bytes, phone4 as stored
    } cases[] = {
        {"birthdays equal in all 8 bytes", someone, with(other, &Person::birthday, "01/02/65"),
         "b", "b"},
        {"birthdays that differ in the eighth byte only", someone,
         with(other, &Person::birthday, "01/02/66"), "", ""},
        {"birthdays that differ in the first byte only", someone,
         with(other, &Person::birthday, "11/02/65"), "", ""},
        {"a blank and a NUL in the eighth byte differ", with(someone, &Person::birthday, "01/02/6"),
         with(other, &Person::birthday, std::string("01/02/6\0", 8)), "", ""},
        {"phone4 equal", someone, with(other, &Person::phone4, "4567"), "p", "p"},
        {"phone4 that differs in its last byte", someone, with(other, &Person::phone4, "4568"),
         "", ""},
        {"phone4 that differs in its first byte", someone,
         with(other, &Person::phone4, "3567"), "", ""},
        {"address heads that differ in the third byte", someone,
         with(other, &Person::address, "124 Elm Street"), "", ""},
        {"addresses that differ from the fourth byte", someone,
         with(other, &Person::address, "123-Elm Street"), "a", ""},
        {"addresses that differ from the fifth byte", someone,
         with(other, &Person::address, "123 Oak Lane"), "a", "a"},
        {"names that differ in their last byte", with(someone, &Person::name, name29('A')),
         with(with(other, &Person::name, name29('B')), &Person::birthday, "01/02/65"), "b",
         "b"},
        {"equal names", someone,
         with(with(other, &Person::name, "APPLICANT"), &Person::birthday, "01/02/65"), "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string u = as_user(c.user);
        std::string signup = as_signup(c.outer);
        Screened s = signupdups(signup, u);
        ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
        std::string expected = possdup_heading();
        for (const char* t = c.signup_tests; *t; ++t)
            expected += signup_block(signup_at(signup, 1), u, *t);
        EXPECT_EQ(s.report, expected) << "signupdups";

        std::string candidate = as_user(c.outer);
        Screened d = indexdups(candidate, u);
        ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
        // The candidate report has no heading, so the expected text starts from nothing.
        expected.clear();
        for (const char* t = c.candidate_tests; *t; ++t)
            expected += candidate_block(candidate, u, *t);
        EXPECT_EQ(d.report, expected) << "indexdups";
    }
}

TEST(ScreeningRules, BlocksByOuterRecordThenIndexRecordThenTest) {
    // Outer record 1 hits user 1 by address and user 2 by birthday and phone4; outer record 2
    // hits user 1 by birthday. The address block of user 1 comes before the birthday block of
    // user 2: index record order before test order, within one outer record.
    Person first = someone;
    Person second{"SECOND", "07/07/77", "555 Pine", "555-222-2222", "2222"};
    // "123 Oak" shares "123 " with the first person's address, four equal bytes, so the hit counts
    // under both programs' address rules and both reports expect the same four blocks.
    Person user1 = with(with(other, &Person::address, "123 Oak"), &Person::birthday, "07/07/77");
    Person user2{"USER TWO", "01/02/65", "888 Ash", "555-111-4567", "4567"};
    std::string index = as_user(user1) + as_user(user2);
    std::string signups = as_signup(first) + as_signup(second);
    std::string candidates = as_user(first) + as_user(second);
    auto U = [&](std::size_t j) { return user_at(index, j); };

    Screened s = signupdups(signups, index);
    ASSERT_EQ(s.run.exit_code, 0) << s.run.err;
    auto S = [&](std::size_t r) { return signup_at(signups, r); };
    EXPECT_EQ(s.report, possdup_heading() + signup_block(S(1), U(1), 'a') +
                            signup_block(S(1), U(2), 'b') + signup_block(S(1), U(2), 'p') +
                            signup_block(S(2), U(1), 'b'));

    Screened d = indexdups(candidates, index);
    ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
    auto C = [&](std::size_t i) { return user_at(candidates, i); };
    // The same sequence as for signupdups, only without the heading, which shows that both
    // programs order their blocks alike.
    EXPECT_EQ(d.report, candidate_block(C(1), U(1), 'a') + candidate_block(C(1), U(2), 'b') +
                            candidate_block(C(1), U(2), 'p') + candidate_block(C(2), U(1), 'b'));
}
