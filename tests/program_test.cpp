// What every program shares, tried on every program of the build: the command line, the
// rule for appending to a text file that may end in Ctrl-Z, and that none ships a test seam.

#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

struct Program {
    std::string name, page; ///< page: the manual page's name, "answerlist" for answerlist2
};

/// The programs of the build and their pages, from the build's one list of programs.
std::vector<Program> programs() {
    std::vector<Program> list;
    std::istringstream in(SIGNUPKIT_PROGRAM_PAGES); // "name page.1 name page.1 ..."
    for (Program p; in >> p.name >> p.page;) {
        p.page = p.page.substr(0, p.page.rfind('.'));
        list.push_back(p);
    }
    return list;
}

/// Every file and directory under `dir`, relative to it.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(CommandLine, EveryProgramHelpVersionAndUsageOpenNoFile) {
    const std::vector<Program> all = programs();
    ASSERT_FALSE(all.empty());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"--help", {"--help"}, 0},
        {"--version", {"--version"}, 0},
        {"unknown option", {"-x"}, 64},
        {"--help and more", {"--help", "extra"}, 64},
        {"--version after more", {"extra", "--version"}, 64},
        {"a word, for a program that takes none", {"now"}, 64},
    };
    for (const Program& program : all) {
        bool takes_operands = false;
        for (const Case& c : cases) {
            SCOPED_TRACE(program.name + ": " + c.name);
            if (c.args == std::vector<std::string>{"now"} && takes_operands)
                continue;
            // No c:\hostsys and an empty working directory: any file a program opened would
            // either stop it or be left behind.
            Board board;
            fs::remove_all(board.hostsys);
            RunResult run = board.run(program.name, {.args = c.args});
            EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
            if (c.exit_code == 0) {
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err.rfind(program.name + ": ", 0), 0u) << run.err;
                EXPECT_TRUE(run.err.ends_with(" (try --help)\n")) << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                bool names_an_argument = false;
                for (const std::string& arg : c.args)
                    names_an_argument |= run.err.find(arg) != std::string::npos;
                EXPECT_TRUE(names_an_argument) << run.err;
            }
            if (c.args == std::vector<std::string>{"--help"}) {
                EXPECT_EQ(run.out.rfind("Usage: " + program.name, 0), 0u) << run.out;
#ifdef _WIN32
                // Windows has no man: the page is the zip's HTML file.
                EXPECT_NE(run.out.find("See man\\" + program.page + ".html."), std::string::npos)
                    << run.out;
                EXPECT_EQ(run.out.find("$BBS_DRIVE_C"), std::string::npos) << run.out;
#else
                EXPECT_NE(run.out.find("See " + program.page + "(1)."), std::string::npos)
                    << run.out;
#endif
                takes_operands = run.out.rfind("Usage: " + program.name + "\n", 0) != 0;
                // Every line fits an 80-column terminal (79 characters and the line end).
                std::size_t start = 0;
                for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos;
                     start = end + 1)
                    EXPECT_LE(end - start, 79u) << run.out.substr(start, end - start);
            }
            if (c.args == std::vector<std::string>{"--version"}) {
                EXPECT_EQ(run.out, program.name + " (signupkit) " SIGNUPKIT_VERSION "\n");
            }
            EXPECT_EQ(tree(board.root), (std::vector<std::string>{"drive", "work"}));
        }
    }
}

// Text files are appended to as DOS did: at a Ctrl-Z in the last 128 bytes, cutting what
// follows it, else after the last byte. The appended text is what a fresh file would get.
TEST(AppendAfterCtrlZ, EveryAppendedTextFile) {
    struct Output {
        std::string program, file;
    };
    const Output outputs[] = {
        {"answerlist4", "quest4.rpt"},
        {"welcomer", "usrltr.txt"},
        {"passnotice", "password.dat"},
        {"passnotice", "usrltr.txt"},
    };
    struct Case {
        const char* name;
        std::optional<std::string> before; ///< nothing: no file
        std::string kept;
    } cases[] = {
        {"new file", std::nullopt, ""},
        {"plain old content", "old line\r\n", "old line\r\n"},
        {"Ctrl-Z at the end", "old line\r\n\x1a", "old line\r\n"},
        {"Ctrl-Z then stale bytes",
         "old\r\n\x1a"
         "stale stale",
         "old\r\n"},
        {"Ctrl-Z before the last 128 bytes stays", "x\x1a" + std::string(200, 'y'),
         "x\x1a" + std::string(200, 'y')},
    };
    auto prepare = [](const Board& board) {
        board.write(board.hostsys / "bbssup.txt", applicants(2));
        board.write("board.inf", "THE BOARD\r\nLINE 2\r\nLINE 3\r\nTHE SYSOP\r\n");
        board.write("letter.txt", "Welcome.\r\n");
        board.write("letter2.txt", "Change it soon.\r\n");
    };
    // passnotice draws new passwords on every run: each run of digits and points is compared
    // as one mark.
    auto comparable = [](const Output& o, const std::string& text) {
        if (o.program != "passnotice")
            return text;
        std::string marked;
        for (char c : text) {
            bool number = (c >= '0' && c <= '9') || c == '.';
            if (!number)
                marked += c;
            else if (marked.empty() || marked.back() != '#')
                marked += '#';
        }
        return marked;
    };
    for (const Output& o : outputs) {
        Board fresh_board;
        prepare(fresh_board);
        ASSERT_EQ(fresh_board.run(o.program).exit_code, 0);
        const std::string fresh = fresh_board.read(o.file);
        ASSERT_NE(fresh, "");
        for (const Case& c : cases) {
            SCOPED_TRACE(o.program + " " + o.file + ": " + c.name);
            Board board;
            prepare(board);
            // Under another letter case: the file found is the one appended to.
            std::string name = o.file;
            for (char& letter : name)
                letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            if (c.before)
                board.write(name, *c.before);
            RunResult run = board.run(o.program);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.out + run.err, "");
            std::string after = board.read(c.before ? name : o.file);
            EXPECT_EQ(after.substr(0, c.kept.size()), c.kept);
            EXPECT_EQ(comparable(o, after.substr(c.kept.size())), comparable(o, fresh));
            std::size_t copies = 0;
            for (const auto& entry : fs::directory_iterator(board.work))
                copies += lower(entry.path().filename().string()) == o.file;
            EXPECT_EQ(copies, 1u);
        }
    }
}

// A Ctrl-Z that an applicant typed into a field is written into the text, and a line end
// always follows it there: it is data, not an end mark. The second run appends after every
// byte of the first.
TEST(AppendAfterCtrlZ, CtrlZTypedIntoAFieldIsKept) {
    struct Output {
        std::string program, file;
        std::vector<std::string> fields; ///< the fields the file shows
    };
    std::vector<Output> outputs = {
        {"welcomer", "usrltr.txt", {"user_id", "name_line2", "address", "address_line2"}},
        {"passnotice", "usrltr.txt", {"user_id", "name_line2", "address", "address_line2"}},
        {"passnotice", "password.dat", {"user_id"}},
    };
    for (int q = 2; q <= 10; ++q)
        outputs.push_back({"answerlist" + std::to_string(q),
                           "quest" + std::to_string(q) + ".rpt",
                           {"user_id", "answer " + std::to_string(q)}});
    // Passwords differ between runs: each run of digits and points is compared as one mark.
    auto marked = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            bool number = (c >= '0' && c <= '9') || c == '.';
            if (!number)
                out += c;
            else if (out.empty() || out.back() != '#')
                out += '#';
        }
        return out;
    };
    for (const Output& o : outputs) {
        for (const std::string& field : o.fields) {
            for (const char* where : {"at the end of", "inside"}) {
                SCOPED_TRACE(o.program + " " + o.file + ": Ctrl-Z " + where + " " + field);
                // The last applicant's field, so that the Ctrl-Z lands near the file's end.
                SignupFields last = applicant(2);
                std::string* text = field == "user_id"      ? &last.user_id
                                    : field == "name_line2" ? &last.name_line2
                                    : field == "address"    ? &last.address
                                    : field == "address_line2"
                                        ? &last.address_line2
                                        : &last.answers[std::stoi(field.substr(7))];
                *text = std::string(where) == "inside" ? "AB\x1a" + *text : *text + "\x1a";
                Board board;
                board.write(board.hostsys / "bbssup.txt",
                            signup_record(applicant(1)) + signup_record(last));
                board.write("board.inf", "THE BOARD\r\nLINE 2\r\nLINE 3\r\nTHE SYSOP\r\n");
                board.write("letter.txt", "Welcome.\r\n");
                board.write("letter2.txt", "Change it soon.\r\n");
                RunResult first = board.run(o.program);
                ASSERT_EQ(first.exit_code, 0) << first.err;
                const std::string once = board.read(o.file);
                ASSERT_NE(once.find('\x1a'), std::string::npos);
                RunResult second = board.run(o.program);
                ASSERT_EQ(second.exit_code, 0) << second.err;
                EXPECT_EQ(first.out + first.err + second.out + second.err, "");
                const std::string twice = board.read(o.file);
                ASSERT_GE(twice.size(), once.size());
                EXPECT_EQ(twice.substr(0, once.size()), once);
                EXPECT_EQ(marked(twice.substr(once.size())), marked(once));
            }
        }
    }
}

// A sign-up file that ends inside a record is read as the board's tools read it, with NUL fill,
// and said once: the record that the read came up short in.
TEST(ShortSignupRecord, SaidOnceByEveryReaderOfTheSignupFile) {
    struct Reader {
        const char* program;
        std::size_t read_length; ///< 1016 in signupdups, 1015 elsewhere
    } readers[] = {{"welcomer", 1015},
                   {"passnotice", 1015},
                   {"indexfeed", 1015},
                   {"answerlist2", 1015},
                   {"signupdups", 1016}};
    struct Case {
        const char* name;
        std::size_t length;
    } cases[] = {
        {"empty file", 0},
        {"three bytes", 3},
        {"two records and 500 bytes", 2 * 1018 + 500},
        {"a record and 1015 bytes", 1018 + 1015},
        {"a record and 1016 bytes", 1018 + 1016},
        {"two whole records", 2 * 1018},
    };
    const std::string file =
        signup_record(applicant(1)) + signup_record(applicant(2)) + signup_record(applicant(3));
    for (const Reader& r : readers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.program) + ": " + c.name);
            Board board;
            board.write(board.hostsys / "bbssup.txt", file.substr(0, c.length));
            board.write(board.hostsys / "userid.dta", "");
            board.write("userid.dta", index_record("USER 1", "", "01/02/65", "", "", "", ""));
            board.write("board.inf", "THE BOARD\r\nLINE 2\r\nLINE 3\r\nTHE SYSOP\r\n");
            board.write("letter.txt", "Welcome.\r\n");
            board.write("letter2.txt", "Change it soon.\r\n");
            RunResult run = board.run(r.program);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            std::size_t in_last = c.length % 1018;
            std::string expected;
            if (in_last > 0 && in_last < r.read_length)
                expected = std::string(r.program) + ": bbssup.txt: record " +
                           std::to_string(c.length / 1018 + 1) + " is short (" +
                           std::to_string(in_last) + " of 1018 bytes), read with NUL fill\n";
            EXPECT_EQ(run.err, expected);
        }
    }
}

TEST(TestHost, ShippedProgramsReadNoTestVariable) {
    // The test host and its variables are linked into the test copies alone: no shipped program
    // holds their names.
    auto holds_test_variable = [](const fs::path& program) {
        std::ifstream in(program, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(bytes.empty()) << program;
        return bytes.find("SIGNUPKIT_TEST_") != std::string::npos;
    };
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        EXPECT_FALSE(holds_test_variable(program_path(program.name)));
        EXPECT_TRUE(holds_test_variable(program_path(program.name, true)));
    }

    // Every variable of the test host set: the shipped program runs as without them, its test
    // copy meets the faults they name.
    auto run_welcomer = [](bool test_copy, bool with_variables) {
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(3));
        board.write("board.inf", "\"Board\",\"Sysop\",\"City\",\"555-0100\"\r\n");
        board.write("letter.txt", "Welcome.\r\n");
        RunOptions options{.test_copy = test_copy};
        if (with_variables)
            options.env = {{"SIGNUPKIT_TEST_DISK_FULL", "usrltr.txt"},
                           {"SIGNUPKIT_TEST_NO_LOCKS", "1"},
                           {"SIGNUPKIT_TEST_IDENTITY_COUNT", (board.root / "count").string()}};
        RunResult run = board.run("welcomer", options);
        return std::tuple(run, board.read("usrltr.txt"), board.read(board.root / "count"));
    };
    auto [plain, plain_letters, plain_count] = run_welcomer(false, false);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    auto [shipped, shipped_letters, shipped_count] = run_welcomer(false, true);
    EXPECT_EQ(shipped.exit_code, 0);
    EXPECT_EQ(shipped.out, plain.out);
    EXPECT_EQ(shipped.err, plain.err);
    EXPECT_EQ(shipped_letters, plain_letters);
    EXPECT_EQ(shipped_count, "<missing>");

    auto [copy, copy_letters, copy_count] = run_welcomer(true, true);
    EXPECT_EQ(copy.exit_code, 74);
    EXPECT_NE(copy.err.find("welcomer: usrltr.txt: Disk full ("), std::string::npos) << copy.err;
    EXPECT_NE(copy.err.find("this file system has no locks; going on unlocked"), std::string::npos)
        << copy.err;
    EXPECT_NE(copy_count, "<missing>");
}
