// Runs at once, end to end. Overlap is not left to chance: the test holds the lock on a program's
// first file itself, starts K runs, sees each one say it waits, then lets go, so that all K go
// on at the same moment. Boards of tens of thousands of records keep free-running runs
// overlapping too. K runs at once must leave what K runs one after another leave.

#include "e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs_at_once = 3;
constexpr std::string_view waiting_text = ": waiting for another run to finish with this file";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void generate(const fs::path& out, const std::vector<std::string>& options) {
    std::string command = std::string(SIGNUPKIT_GEN) + " --out " + out.string();
    for (const auto& o : options)
        command += " " + o;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

/// A program started in the background in the board's working directory.
class Started {
public:
    Started(const Board& board, std::string_view program, std::vector<std::string> args = {}) {
        m_out = std::tmpfile();
        m_err = std::tmpfile();
        std::string exe = program_path(program).string();
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(board.work.c_str()) != 0)
                _exit(127);
            setenv("BBS_DRIVE_C", board.drive.c_str(), 1);
            dup2(fileno(m_out), 1);
            dup2(fileno(m_err), 2);
            std::vector<char*> argv{exe.data()};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (m_pid > 0 && m_exit_code < 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::fclose(m_out);
        std::fclose(m_err);
    }

    std::string out() const { return slurp(m_out); }
    std::string err() const { return slurp(m_err); }
    bool said_waiting() const { return err().find(waiting_text) != std::string::npos; }

    /// The exit code, or -1 when the run has not ended by `deadline` (it is killed then).
    int wait(Clock::time_point deadline) {
        while (m_exit_code < 0) {
            int status = 0;
            pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return m_exit_code;
    }

private:
    static std::string slurp(FILE* file) {
        std::string text;
        char buffer[65536];
        ssize_t got;
        for (off_t at = 0; (got = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += got)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    pid_t m_pid = -1;
    int m_exit_code = -1;
    FILE* m_out;
    FILE* m_err;
};

/// The test's own exclusive lock on a file, as another run would hold it. O_CLOEXEC: the runs
/// it starts must not inherit the open file, and the lock with it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (m_fd < 0 || fcntl(m_fd, F_OFD_SETLK, &lock) != 0)
            ADD_FAILURE() << "cannot lock " << path;
    }
    ~HeldLock() { release(); }
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

/// True once every run has said that it waits, within `seconds`.
bool all_say_waiting(const std::vector<std::unique_ptr<Started>>& runs, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (const auto& run : runs)
        while (!run->said_waiting())
            if (Clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

/// Every line of `err` is a waiting line of `program`, and one of them names `first_file`.
void expect_only_waiting_lines(std::string_view program, std::string_view err,
                               std::string_view first_file) {
    std::size_t named_first = 0;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        std::string_view line = err.substr(at, end - at);
        at = end == std::string_view::npos ? err.size() : end + 1;
        EXPECT_TRUE(line.starts_with(std::string(program) + ": ") && line.ends_with(waiting_text))
            << line;
        named_first += line == std::string(program) + ": " + std::string(first_file) +
                                   std::string(waiting_text);
    }
    EXPECT_EQ(named_first, 1u) << err;
}

// --- the programs, their boards and what K runs in a row leave ------------------------------

enum class Output {
    Appended, ///< K runs leave the old text and the new text of one run K times over
    Afresh,   ///< K runs leave what one run leaves
};

struct Case {
    std::string program;
    int signups; ///< letters are long: fewer applicants keep a run's text to tens of MB
    std::vector<std::string> args;
    std::string first_file;        ///< as the program names it in its waiting line
    fs::path first_path;           ///< relative to the board's root
    std::vector<fs::path> outputs; ///< relative to the board's root
    Output kind;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.program;
}

const std::string old_text = "OLD TEXT FROM AN EARLIER RUN\r\n";

/// The generated files of a board of `signups` applicants, made once per size and copied into
/// each board (a copy, not a link: boards must not share a file, or their runs would meet).
fs::path generated(int signups) {
    static std::map<int, fs::path> made;
    static std::vector<std::unique_ptr<Board>> keep;
    if (auto it = made.find(signups); it != made.end())
        return it->second;
    keep.push_back(std::make_unique<Board>());
    fs::path gen = keep.back()->root / "gen";
    generate(gen, {"--signups", std::to_string(signups), "--index", "20000", "--candidates", "2000",
                   "--distinct"});
    return made[signups] = gen;
}

/// One board of every file any program reads, with old text in the appended files and 50 old
/// records in c:\hostsys\userid.dta.
void fill_board(const Board& board, int signups) {
    fs::path gen = generated(signups);
    fs::copy_file(gen / "hostsys" / "BBSSUP.TXT", board.hostsys / "BBSSUP.TXT");
    board.write(board.hostsys / "userid.dta", file_bytes(gen / "userid.dta").substr(0, 50 * 143));
    for (const char* name :
         {"userid.dta", "userid.dup", "USERDAT.RPT", "board.inf", "letter.txt", "letter2.txt"})
        fs::copy_file(gen / name, board.work / name);
    for (const char* name : {"usrltr.txt", "password.dat", "cuposdup.rpt", "possdup.rpt"})
        board.write(name, old_text);
    for (int q = 2; q <= 10; ++q)
        board.write("quest" + std::to_string(q) + ".rpt", old_text);
}

std::vector<Case> cases() {
    const fs::path signups = "drive/hostsys/BBSSUP.TXT";
    const std::string signup_name = "c:\\hostsys\\bbssup.txt";
    std::vector<Case> all = {
        {"welcomer", 5000, {}, signup_name, signups, {"work/usrltr.txt"}, Output::Appended},
        {"indexfeed",
         20000,
         {},
         signup_name,
         signups,
         {"drive/hostsys/userid.dta"},
         Output::Appended},
        {"listimport",
         20000,
         {},
         "USERDAT.RPT",
         "work/USERDAT.RPT",
         {"work/userid.dta"},
         Output::Afresh},
        {"signupdups", 20000, {}, signup_name, signups, {"work/possdup.rpt"}, Output::Afresh},
        {"indexdups",
         20000,
         {},
         "cuposdup.rpt",
         "work/cuposdup.rpt",
         {"work/cuposdup.rpt"},
         Output::Afresh},
        {"signupdump", 20000, {"userid.dta"}, "userid.dta", "work/userid.dta", {}, Output::Afresh},
    };
    for (int q = 2; q <= 10; ++q)
        all.push_back({"answerlist" + std::to_string(q),
                       20000,
                       {},
                       signup_name,
                       signups,
                       {"work/quest" + std::to_string(q) + ".rpt"},
                       Output::Appended});
    return all;
}

struct Outcome {
    std::vector<std::string> files;
    std::vector<std::string> outs, errs;
    std::vector<int> exit_codes;
};

/// Starts K runs of `c` at once (first holding the lock on its first file, when `hold`) and
/// gives what they leave.
Outcome run_at_once(const Board& board, const Case& c, bool hold) {
    Outcome outcome;
    auto lock = std::make_unique<HeldLock>(board.root / c.first_path);
    if (!hold)
        lock.reset();
    std::vector<std::unique_ptr<Started>> runs;
    for (int i = 0; i < runs_at_once; ++i)
        runs.push_back(std::make_unique<Started>(board, c.program, c.args));
    if (hold) {
        EXPECT_TRUE(all_say_waiting(runs, 30)) << c.program << " runs did not wait";
        lock.reset();
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (auto& run : runs) {
        outcome.exit_codes.push_back(run->wait(deadline));
        outcome.outs.push_back(run->out());
        outcome.errs.push_back(run->err());
    }
    for (const auto& output : c.outputs)
        outcome.files.push_back(file_bytes(board.root / output));
    return outcome;
}

/// What one run leaves on a board like `board`: its outputs before and after, and its stdout.
struct OneRun {
    std::vector<std::string> before, after;
    std::string out;
};

OneRun run_once(int signups, const Case& c) {
    Board board;
    fill_board(board, signups);
    OneRun one;
    for (const auto& output : c.outputs)
        one.before.push_back(file_bytes(board.root / output));
    RunResult result = board.run(c.program, {.args = c.args});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const auto& output : c.outputs)
        one.after.push_back(file_bytes(board.root / output));
    one.out = result.out;
    return one;
}

/// K runs in a row leave: the old text and K times the new text of one run (appended files),
/// or what one run leaves (files written afresh or from record 1 up).
void expect_as_in_a_row(const Case& c, const OneRun& one, const Outcome& outcome) {
    for (int i = 0; i < runs_at_once; ++i) {
        EXPECT_EQ(outcome.exit_codes[i], 0) << outcome.errs[i];
        EXPECT_TRUE(outcome.outs[i] == one.out) << "standard output of run " << i;
    }
    for (std::size_t f = 0; f < c.outputs.size(); ++f) {
        SCOPED_TRACE(c.outputs[f].string());
        const std::string& got = outcome.files[f];
        if (c.kind == Output::Afresh) {
            EXPECT_TRUE(got == one.after[f])
                << got.size() << " bytes, one run leaves " << one.after[f].size();
            continue;
        }
        const std::string& before = one.before[f];
        ASSERT_TRUE(one.after[f].starts_with(before));
        std::string_view added = std::string_view(one.after[f]).substr(before.size());
        ASSERT_EQ(got.size(), before.size() + runs_at_once * added.size());
        EXPECT_TRUE(got.starts_with(before));
        for (int i = 0; i < runs_at_once; ++i)
            EXPECT_TRUE(std::string_view(got).substr(before.size() + i * added.size(),
                                                     added.size()) == added)
                << "run " << i << " of the " << runs_at_once << " is not whole";
    }
}

} // namespace

class RunsAtOnce : public ::testing::TestWithParam<Case> {};

// K runs wait for the test's lock, say so once, and go on together when it lets go; then K runs
// started together freely. Both leave what K runs in a row leave.
TEST_P(RunsAtOnce, LeaveWhatRunsInARowLeave) {
    const Case& c = GetParam();
    OneRun one = run_once(c.signups, c);
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        fill_board(board, c.signups);
        Outcome outcome = run_at_once(board, c, hold);
        expect_as_in_a_row(c, one, outcome);
        if (hold)
            for (const auto& err : outcome.errs)
                expect_only_waiting_lines(c.program, err, c.first_file);
    }
}

INSTANTIATE_TEST_SUITE_P(EachProgram, RunsAtOnce, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.program; });

namespace {

/// A password notice run's text with each password replaced by "#", and the passwords in order:
/// in the report, what follows column 42 of an applicant's line; in the letters, what follows
/// the password line's words.
struct Passwords {
    std::string text;
    std::vector<std::string> drawn;
};

Passwords report_passwords(std::string_view report) {
    Passwords out;
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find("\r\n", at);
        std::string_view line = report.substr(at, end - at);
        at = end + 2;
        bool heading = line.starts_with("User Password Change Report for ") || line == " " ||
                       line.starts_with("UserID");
        if (!heading && line.size() > 42) {
            out.drawn.emplace_back(line.substr(42));
            line = line.substr(0, 42);
        }
        out.text.append(line).append(heading ? "" : "#").append("\r\n");
    }
    return out;
}

Passwords letter_passwords(std::string_view letters) {
    constexpr std::string_view marker = "YOUR NEW PASSWORD WILL BE: ";
    Passwords out;
    std::size_t at = 0;
    for (std::size_t found; (found = letters.find(marker, at)) != std::string_view::npos;) {
        std::size_t start = found + marker.size(), end = letters.find("\r\n", start);
        out.text.append(letters.substr(at, start - at)).append("#");
        out.drawn.emplace_back(letters.substr(start, end - start));
        at = end;
    }
    out.text.append(letters.substr(at));
    return out;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

/// The index in the working directory is c:\hostsys\userid.dta (one file, two names), as when
/// the operator runs the screens in c:\hostsys.
void share_the_index(const Board& board) {
    fs::remove(board.work / "userid.dta");
    fs::copy_file(board.hostsys / "userid.dta", board.hostsys / "full.dta");
    fs::rename(board.hostsys / "full.dta", board.hostsys / "userid.dta");
    fs::create_hard_link(board.hostsys / "userid.dta", board.work / "userid.dta");
}

} // namespace

// K password runs at once: K whole report sections and K whole sets of letters, the letters of
// each set carrying the passwords of one section in its order.
TEST(RunsAtOnce, PasswordNoticesLeaveWholeSectionsAndLetterSets) {
    const int signups = 3000;
    Board once;
    fill_board(once, signups);
    ASSERT_EQ(once.run("passnotice").exit_code, 0);
    Passwords one_report = report_passwords(once.read("password.dat").substr(old_text.size()));
    Passwords one_letters = letter_passwords(once.read("usrltr.txt").substr(old_text.size()));
    ASSERT_EQ(one_report.drawn.size(), static_cast<std::size_t>(signups));
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        fill_board(board, signups);
        Case c{"passnotice",
               signups,
               {},
               "c:\\hostsys\\bbssup.txt",
               "drive/hostsys/BBSSUP.TXT",
               {"work/password.dat", "work/usrltr.txt"},
               Output::Appended};
        Outcome outcome = run_at_once(board, c, hold);
        for (int i = 0; i < runs_at_once; ++i) {
            EXPECT_EQ(outcome.exit_codes[i], 0) << outcome.errs[i];
            if (hold)
                expect_only_waiting_lines("passnotice", outcome.errs[i], c.first_file);
        }
        ASSERT_TRUE(outcome.files[0].starts_with(old_text) &&
                    outcome.files[1].starts_with(old_text));
        Passwords report =
            report_passwords(std::string_view(outcome.files[0]).substr(old_text.size()));
        Passwords letters =
            letter_passwords(std::string_view(outcome.files[1]).substr(old_text.size()));
        EXPECT_TRUE(report.text == repeated(one_report.text, runs_at_once));
        EXPECT_TRUE(letters.text == repeated(one_letters.text, runs_at_once));
        EXPECT_TRUE(letters.drawn == report.drawn);
        EXPECT_EQ(report.drawn.size(), static_cast<std::size_t>(runs_at_once * signups));
    }
}

// A screen beside indexfeed sees the index as it was before the append or after it, never a
// part of the new records.
TEST(RunsAtOnce, ScreeningBesideIndexFeedSeesTheIndexBeforeOrAfter) {
    const int signups = 20000;
    auto prepared = [&](Board& board) {
        fill_board(board, signups);
        share_the_index(board);
    };
    std::string before[2], after[2];
    {
        Board board;
        prepared(board);
        ASSERT_EQ(board.run("signupdups").exit_code, 0);
        ASSERT_EQ(board.run("indexdups").exit_code, 0);
        before[0] = board.read("possdup.rpt");
        before[1] = board.read("cuposdup.rpt");
        ASSERT_EQ(board.run("indexfeed").exit_code, 0);
        ASSERT_EQ(board.run("signupdups").exit_code, 0);
        ASSERT_EQ(board.run("indexdups").exit_code, 0);
        after[0] = board.read("possdup.rpt");
        after[1] = board.read("cuposdup.rpt");
        ASSERT_NE(before[0], after[0]);
        ASSERT_NE(before[1], after[1]);
    }
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        prepared(board);
        auto lock = std::make_unique<HeldLock>(board.hostsys / "BBSSUP.TXT");
        if (!hold)
            lock.reset();
        std::vector<std::unique_ptr<Started>> waiting;
        waiting.push_back(std::make_unique<Started>(board, "indexfeed"));
        waiting.push_back(std::make_unique<Started>(board, "signupdups"));
        if (hold) {
            EXPECT_TRUE(all_say_waiting(waiting, 30));
            lock.reset();
        }
        Started indexdups(board, "indexdups");
        auto deadline = Clock::now() + std::chrono::seconds(60);
        for (auto& run : waiting)
            EXPECT_EQ(run->wait(deadline), 0) << run->err();
        EXPECT_EQ(indexdups.wait(deadline), 0) << indexdups.err();
        std::string report = board.read("possdup.rpt"), candidates = board.read("cuposdup.rpt");
        EXPECT_TRUE(report == before[0] || report == after[0])
            << report.size() << " bytes; before " << before[0].size() << ", after "
            << after[0].size();
        EXPECT_TRUE(candidates == before[1] || candidates == after[1])
            << candidates.size() << " bytes; before " << before[1].size() << ", after "
            << after[1].size();
    }
}

// Every program started together, twice over, on one board (the screens in c:\hostsys): no
// deadlock, every run ends well within a minute.
TEST(RunsAtOnce, EveryProgramTwiceOverFinishes) {
    Board board;
    fill_board(board, 5000);
    share_the_index(board);
    std::vector<std::unique_ptr<Started>> runs;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases()) {
            runs.push_back(std::make_unique<Started>(board, c.program, c.args));
            if (c.program == "welcomer")
                runs.push_back(std::make_unique<Started>(board, "passnotice"));
        }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (auto& run : runs)
        EXPECT_EQ(run->wait(deadline), 0) << run->err();
}

// The kernel drops a killed holder's lock: the waiting run goes on and does its whole work.
TEST(RunsAtOnce, KilledHolderLetsTheWaiterGoOn) {
    Board board;
    fill_board(board, 2000);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // Opened after the fork: the lock is the child's alone.
        HeldLock lock(board.hostsys / "BBSSUP.TXT");
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    std::vector<std::unique_ptr<Started>> runs;
    runs.push_back(std::make_unique<Started>(board, "answerlist2"));
    EXPECT_TRUE(all_say_waiting(runs, 30));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(runs[0]->wait(Clock::now() + std::chrono::seconds(30)), 0);
    std::string report = board.read("quest2.rpt");
    EXPECT_TRUE(report.starts_with(old_text));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 1 + 2 * 2000);
}

// A run's second name for a file it holds: a writer stops with "File already open" before it
// writes a byte, and nothing changes.
TEST(OneRunTwoNames, ARecordWriterStopsWithFileAlreadyOpen) {
    struct LinkCase {
        std::string program;
        fs::path held, link;
        std::string name;
    };
    Board board;
    board.write(board.hostsys / "BBSSUP.TXT", signup_record({.user_id = "ANN"}));
    board.write("USERDAT.RPT", repeated("line\r\n", 13));
    const LinkCase link_cases[] = {
        {"indexfeed", board.hostsys / "BBSSUP.TXT", board.hostsys / "userid.dta",
         "c:\\hostsys\\userid.dta"},
        {"listimport", board.work / "USERDAT.RPT", board.work / "userid.dta", "userid.dta"},
    };
    for (const auto& c : link_cases) {
        SCOPED_TRACE(c.program);
        fs::remove(c.link);
        fs::create_hard_link(c.held, c.link);
        std::string held = board.read(c.held);
        RunResult result = board.run(c.program);
        EXPECT_EQ(result.exit_code, 70);
        EXPECT_TRUE(result.err.starts_with(c.program + ": " + c.name + ": File already open"))
            << result.err;
        EXPECT_EQ(board.read(c.held), held);
    }
}

// A lock the granted access cannot take is skipped: the read-only fallback of an index open
// goes on without an exclusive lock, and a run that then writes nothing ends well.
TEST(OneRunTwoNames, ReadOnlyFallbackTakesNoLock) {
    if (unprivileged_uid() == 0)
        GTEST_SKIP() << "not root: cannot drop to another user to test file modes";
    Board board;
    board.write("USERDAT.RPT", "");
    board.write("userid.dta", index_record("OLD", "", "", "", "", "", ""));
    fs::permissions(board.work / "userid.dta",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunResult result = board.run("listimport", {.drop_to_uid = unprivileged_uid()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
}
