/*
 * Runs the answerlist2 to answerlist10 programs on sign-up files made for each case and compares
 * the questN.rpt they leave with text rebuilt here. Each case starts from a new Board, so no
 * report carries over from one case to the next. The expected report is a title line followed, for
 * each listed record, by a heading line and an answer line, compared byte for byte. The failure
 * cases check the exit code and the message, and some of them also what becomes of the report.
 */
#include "e2e.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {
std::string title(int q) {
    return "     Question " + std::to_string(q) + " Report for : " + today_text() + "\r\n";
}
// Six letters and 36 blanks put the second caption at offset 42. An answer after a user id without
// control bytes starts there too: 29 characters and 13 blanks.
const std::string heading = "UserID" + std::string(36, ' ') + "Question Answer:\r\n";

// The zone advance after the user id counts only bytes of 0x20 and above.
std::string answer_line(std::string_view user_id29, std::string_view answer79) {
    // The cast matters where char is signed: a byte of 0x80 or above would otherwise compare as
    // negative and not be counted.
    std::size_t counted = 0;
    for (char c : user_id29)
        counted += static_cast<unsigned char>(c) >= 0x20;
    // The gap is 1 to 14 blanks, never 0: a count of 28 is already a multiple of 14 and still gets
    // a full 14.
    return std::string(user_id29) + std::string(14 - counted % 14, ' ') + std::string(answer79) +
           "\r\n";
}
} // namespace

// The question number is part of both the program's name and the report's name, so each pass also
// proves that a build reads its own answer and no neighbour's.
TEST(AnswerList, EveryBuildListsItsQuestion) {
    for (int q = 2; q <= 10; ++q) {
        SCOPED_TRACE(q);
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(3));
        RunResult run = board.run("answerlist" + std::to_string(q));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        std::string expected = title(q);
        for (int i = 1; i <= 3; ++i) {
            SignupFields f = applicant(i);
            expected += heading + answer_line(pad(f.user_id, 29), pad(f.answers[q], 79));
        }
        EXPECT_EQ(board.read("quest" + std::to_string(q) + ".rpt"), expected);
        // The title line is 39 characters (40 for question 10) before its line end.
        std::string report = board.read("quest" + std::to_string(q) + ".rpt");
        EXPECT_EQ(report.find("\r\n"), q == 10 ? 40u : 39u);
    }
}

// A record takes 1018 bytes, of which the first 1015 count. A record is listed as soon as the file
// holds one byte of it, so 2 * 1018 + 1014 bytes still list three.
TEST(AnswerList, LengthsAndTails) {
    std::string records = applicants(3);
    struct Case {
        const char* name;
        std::size_t length;
        int listed;
    } cases[] = {
        {"empty file", 0, 0},
        {"one byte", 1, 1},
        {"three whole", 3 * 1018, 3},
        {"last lacks three bytes", 3 * 1018 - 3, 3},
        {"tail of 500", 3 * 1018 + 500, 4},
        {"tail of 1015", 2 * 1018 + 1015, 3},
        {"record 3 short by one", 2 * 1018 + 1014, 3},
    };
    // The fourth record is all 'T', so a listed tail differs from the three applicants before it.
    std::string full = records + std::string(1018, 'T');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        // The name is in capitals here and in small letters in other tests; the program has to
        // find the file either way.
        board.write(board.hostsys / "BBSSUP.TXT", full.substr(0, c.length));
        RunResult run = board.run("answerlist2");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string expected = title(2);
        for (int r = 0; r < c.listed; ++r) {
            // The length is cut to what the file still holds: for the tail of 500, r = 3 leaves
            // 3554 - 3054 = 500 bytes, while a whole record stops at 1015.
            std::string record =
                full.substr(r * 1018, std::min<std::size_t>(1015, c.length - r * 1018));
            expected += heading + answer_line(signup_field(record, "user_id"),
                                              signup_field(record, "answer[2]"));
        }
        EXPECT_EQ(board.read("quest2.rpt"), expected);
    }
}

TEST(AnswerList, BlankHeadsAndControlBytesInUserIds) {
    // Counted column after the field is 29 - k; the zone advance writes 14 - (29 - k) % 14.
    for (int k : {0, 1, 2, 15, 16, 29}) {
        SCOPED_TRACE(k);
        std::string user_id =
            std::string(static_cast<std::size_t>(k), '\x01') + std::string(29 - k, 'x');
        SignupFields f;
        f.head = "00"; // a blank or zero head is listed like any other
        f.user_id = user_id;
        std::string record = signup_record(f);
        Board board;
        board.write(board.hostsys / "bbssup.txt", record);
        ASSERT_EQ(board.run("answerlist3").exit_code, 0);
        // Worked out from k without answer_line(): k = 0 counts 29 and gives 13 blanks, k = 1
        // counts 28 and gives 14, k = 2 and k = 16 give 1, k = 29 counts nothing and gives 14.
        std::size_t blanks = 14 - static_cast<std::size_t>(29 - k) % 14;
        EXPECT_EQ(board.read("quest3.rpt"), title(3) + heading + user_id +
                                                std::string(blanks, ' ') + std::string(79, ' ') +
                                                "\r\n");
    }
}

TEST(AnswerList, EachRunAppendsItsReport) {
    // Twice on the same file: the same lines again under a second title.
    Board board;
    board.write(board.hostsys / "bbssup.txt", applicants(3));
    ASSERT_EQ(board.run("answerlist5").exit_code, 0);
    std::string once = board.read("quest5.rpt");
    ASSERT_EQ(board.run("answerlist5").exit_code, 0);
    EXPECT_EQ(board.read("quest5.rpt"), once + once);
}

// The exit codes are those of sysexits.h: 66 for input that cannot be opened, 74 for an input or
// output error.
TEST(AnswerList, Failures) {
    {
        SCOPED_TRACE("missing hostsys: no report");
        Board board;
        std::filesystem::remove_all(board.hostsys);
        RunResult run = board.run("answerlist6");
        EXPECT_EQ(run.exit_code, 66);
        // rfind() with position 0 can match only at the start, so this is a test of the message's
        // prefix.
        EXPECT_EQ(run.err.rfind("answerlist6: c:\\hostsys\\bbssup.txt: Path not found", 0), 0u)
            << run.err;
        EXPECT_FALSE(board.exists("quest6.rpt"));
    }
    {
        SCOPED_TRACE("missing sign-up file is created: title alone");
        Board board;
        ASSERT_EQ(board.run("answerlist7").exit_code, 0);
        EXPECT_TRUE(board.exists(board.hostsys / "bbssup.txt"));
        EXPECT_EQ(board.read("quest7.rpt"), title(7));
    }
    {
        SCOPED_TRACE("report is a directory");
        Board board;
        std::filesystem::create_directory(board.work / "quest8.rpt");
        RunResult run = board.run("answerlist8");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("quest8.rpt: Path/File access error"), std::string::npos) << run.err;
    }
    {
        SCOPED_TRACE("disk full");
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(3));
        board.make_full_disk_file("quest9.rpt");
        RunResult run = board.run("answerlist9");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("answerlist9: quest9.rpt: Disk full"), std::string::npos) << run.err;
    }
    {
        SCOPED_TRACE("read-only sign-up file is read normally");
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(3));
        std::filesystem::permissions(board.hostsys / "bbssup.txt",
                                     std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
        // Root may write whatever the mode says, so the run drops to another user for the
        // read-only mode to count.
        RunResult run = board.run("answerlist10", {.drop_to_uid = unprivileged_uid()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::string report = board.read("quest10.rpt");
        // Seven line ends: the title, then a heading and an answer for each of the three
        // applicants.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7);
    }
}

TEST(AnswerList, PermissionDeniedKeepsTheReport) {
    if (unprivileged_uid() == 0)
        GTEST_SKIP() << "not root: cannot drop to another user to test file modes";
    Board board;
    board.write("quest2.rpt", "old\r\n");
    std::filesystem::permissions(board.work / "quest2.rpt",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::others_read);
    RunResult run = board.run("answerlist2", {.drop_to_uid = unprivileged_uid()});
    EXPECT_EQ(run.exit_code, 77) << run.err;
    EXPECT_NE(run.err.find("quest2.rpt: Permission denied"), std::string::npos) << run.err;
    // The old text must survive byte for byte: a refused open may neither empty the report nor add
    // a title to it.
    EXPECT_EQ(board.read("quest2.rpt"), "old\r\n");
}
