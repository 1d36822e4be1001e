#include "e2e.h"

#include <gtest/gtest.h>

using namespace e2e;

// Every program shares the command line; answerlist2 stands for all (the other families'
// tests run the same table on their programs).
TEST(CommandLine, HelpVersionAndUsageOpenNoFile) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        bool out, err;
    } cases[] = {
        {{"--help"}, 0, true, false},      {{"--version"}, 0, true, false},
        {{"-x"}, 64, false, true},         {{"--help", "extra"}, 64, false, true},
        {{"quest2.rpt"}, 64, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Board board;
        std::filesystem::remove_all(board.hostsys);
        RunResult run = board.run("answerlist2", {.args = c.args});
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(!run.out.empty(), c.out);
        EXPECT_EQ(!run.err.empty(), c.err) << run.err;
        EXPECT_FALSE(board.exists("quest2.rpt"));
    }
    Board board;
    EXPECT_NE(board.run("answerlist2", {.args = {"--version"}}).out.find("answerlist2"),
              std::string::npos);
    EXPECT_NE(board.run("answerlist2", {.args = {"--help"}}).out.find("quest2.rpt"),
              std::string::npos);
}
