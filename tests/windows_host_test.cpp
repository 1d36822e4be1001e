// What only the Windows host has to show: the identity of a file is queried for the files a run
// writes, not at every open of a letter body.

#include "e2e.h"

#include <gtest/gtest.h>

using namespace e2e;

TEST(WindowsHost, IdentityIsQueriedOnlyForTheFilesWritten) {
    // Each file written, at its open, and the sign-up file, open before them, once for the
    // same-file test.
    struct Case {
        std::string program;
        int queries;
    } cases[] = {{"welcomer", 2}, {"passnotice", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(50));
        board.write("board.inf", "\"Board\",\"Sysop\",\"City\",\"555-0100\"\r\n");
        board.write("letter.txt", "Welcome.\r\n");
        board.write("letter2.txt", "Bye.\r\n");
        std::string count_file = (board.root / "identity-queries").string();
        RunResult run = board.run(
            c.program, {.env = {{"SIGNUPKIT_TEST_IDENTITY_COUNT", count_file}}, .test_copy = true});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // 50 letters open letter.txt (and letter2.txt) 50 times each: none of those opens asks.
        EXPECT_EQ(board.read(count_file), std::to_string(c.queries) + "\n");
    }
}
