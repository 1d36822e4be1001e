// Stops from outside (POSIX): SIGINT, SIGTERM and SIGHUP at many points of a long passnotice
// are a stop like any other, and SIGKILL at many points never leaves a letter whose password
// password.dat lacks.

#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

constexpr int applicant_count = 10000; // a run of about a tenth of a second

void write_board(const Board& board) {
    board.write(board.hostsys / "bbssup.txt", applicants(applicant_count));
    board.write("board.inf", "THE BOARD\r\nLINE 2\r\nLINE 3\r\nTHE SYSOP\r\n");
    board.write("letter.txt", "Welcome.\r\n");
    board.write("letter2.txt", "Change it soon.\r\n");
}

struct Ended {
    bool signaled = false;
    int signal = 0;    ///< the signal that ended it, when signaled
    int exit_code = 0; ///< when not
    std::string err;
    steady_clock::duration took{};
};

/// Starts `program` in the board, standard error to the board's file "stderr", with `ignored`
/// ignored from its start as nohup does.
pid_t start_program(const Board& board, std::string_view program, int ignored = 0) {
    fs::path err_path = board.root / "stderr";
    std::string exe = program_path(program).string();
    pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = ::open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || chdir(board.work.c_str()) != 0)
            _exit(127);
        dup2(null, 1);
        dup2(err, 2);
        setenv("BBS_DRIVE_C", board.drive.c_str(), 1);
        char* argv[] = {exe.data(), nullptr};
        execv(exe.c_str(), argv);
        _exit(127);
    }
    return pid;
}

/// Waits for the run `pid` to end, killing it after 30 seconds.
Ended finish(const Board& board, pid_t pid) {
    int status = 0;
    auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Ended ended;
    ended.signaled = WIFSIGNALED(status);
    ended.signal = ended.signaled ? WTERMSIG(status) : 0;
    ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.err = board.read(board.root / "stderr");
    return ended;
}

/// Runs `program`; `send` is sent to it `after` its start, unless `after` is negative.
Ended run_program(const Board& board, std::string_view program, int send,
                  steady_clock::duration after, int ignored = 0) {
    auto start = steady_clock::now();
    pid_t pid = start_program(board, program, ignored);
    if (after >= steady_clock::duration::zero()) {
        std::this_thread::sleep_for(after);
        kill(pid, send);
    }
    Ended ended = finish(board, pid);
    ended.took = steady_clock::now() - start;
    return ended;
}

/// The passwords that whole lines of the letters announce, in order.
std::vector<std::string> letter_passwords(const std::string& letters) {
    const std::string lead = "YOUR NEW PASSWORD WILL BE: ";
    std::vector<std::string> found;
    for (std::size_t at = letters.find(lead); at != std::string::npos;
         at = letters.find(lead, at)) {
        at += lead.size();
        std::size_t end = letters.find(crlf, at);
        if (end == std::string::npos)
            break; // cut inside the line: the password is not announced whole
        found.push_back(letters.substr(at, end - at));
    }
    return found;
}

/// The passwords of the whole lines of a fresh password.dat (after its three heading lines).
std::vector<std::string> report_passwords(const std::string& report) {
    std::vector<std::string> found;
    std::size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line)
        at = report.find(crlf, at) == std::string::npos ? std::string::npos
                                                        : report.find(crlf, at) + 2;
    while (at != std::string::npos && at < report.size()) {
        std::size_t end = report.find(crlf, at);
        if (end == std::string::npos)
            break;
        std::string line = report.substr(at, end - at);
        found.push_back(line.size() > 42 ? line.substr(42) : line);
        at = end + 2;
    }
    return found;
}

/// Every whole announcement of the letters is the password of the same applicant in
/// password.dat: the letters never run ahead of the report.
void expect_no_letter_without_password(const Board& board) {
    std::vector<std::string> letters = letter_passwords(board.read("usrltr.txt"));
    std::string report_bytes = board.read("password.dat");
    std::vector<std::string> report =
        report_bytes == "<missing>" ? std::vector<std::string>{} : report_passwords(report_bytes);
    ASSERT_LE(letters.size(), report.size());
    for (std::size_t i = 0; i < letters.size(); ++i)
        ASSERT_EQ(letters[i], report[i]) << "letter " << i + 1;
}

steady_clock::duration full_run_time() {
    Board board;
    write_board(board);
    Ended ended = run_program(board, "passnotice", 0, steady_clock::duration(-1));
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    return ended.took;
}

} // namespace

TEST(Signals, StopRequestsFlushAndEndByTheSignal) {
    const steady_clock::duration whole = full_run_time();
    struct Case {
        int signal;
        int points;
    } cases[] = {{SIGINT, 12}, {SIGTERM, 5}, {SIGHUP, 5}};
    for (const Case& c : cases) {
        int stopped_inside = 0;
        for (int point = 0; point < c.points; ++point) {
            SCOPED_TRACE(std::string(strsignal(c.signal)) + " at point " + std::to_string(point));
            Board board;
            write_board(board);
            // Points over the first 70% of a run: a run may be faster than the one timed.
            Ended ended = run_program(board, "passnotice", c.signal,
                                      whole * 7 * (2 * point + 1) / (20 * c.points));
            if (!ended.signaled) { // the run was over before the signal came
                EXPECT_EQ(ended.exit_code, 0) << ended.err;
                EXPECT_EQ(ended.err, "");
                continue;
            }
            // Death by the signal, whether the run had begun to take requests or not.
            EXPECT_EQ(ended.signal, c.signal);
            if (ended.err.empty())
                continue; // the signal came before the program started its run
            EXPECT_EQ(ended.err, "passnotice: interrupted\n");
            // Flushed, and taken between two applicants: whole letters, each with its
            // password's line, and as many lines as letters.
            std::string letters = board.read("usrltr.txt");
            ASSERT_NE(letters, "<missing>");
            if (!letters.empty()) {
                EXPECT_EQ(letters.substr(letters.size() - 3), "\f\r\n");
            }
            std::vector<std::string> announced = letter_passwords(letters);
            std::vector<std::string> report = report_passwords(board.read("password.dat"));
            EXPECT_EQ(announced, report);
            stopped_inside += !announced.empty() && announced.size() < applicant_count;
        }
        // Many points fall inside the run; the stop is taken there.
        EXPECT_GE(stopped_inside, std::max(1, c.points / 3)) << strsignal(c.signal);
    }
}

TEST(Signals, KillNineNeverLeavesALetterWithoutItsPassword) {
    const steady_clock::duration whole = full_run_time();
    constexpr int points = 16;
    int cut = 0;
    for (int point = 0; point < points; ++point) {
        SCOPED_TRACE("SIGKILL at point " + std::to_string(point));
        Board board;
        write_board(board);
        Ended ended =
            run_program(board, "passnotice", SIGKILL, whole * 7 * (2 * point + 1) / (20 * points));
        EXPECT_TRUE(ended.signaled || ended.exit_code == 0) << ended.err;
        expect_no_letter_without_password(board);
        std::size_t letters = letter_passwords(board.read("usrltr.txt")).size();
        cut += letters > 0 && letters < applicant_count;
    }
    EXPECT_GE(cut, points / 3);
}

TEST(Signals, IgnoredAtTheStartStaysIgnored) {
    // nohup: a hang-up neither stops nor kills the run.
    const steady_clock::duration whole = full_run_time();
    Board board;
    write_board(board);
    Ended ended = run_program(board, "passnotice", SIGHUP, whole / 2, SIGHUP);
    EXPECT_FALSE(ended.signaled) << strsignal(ended.signal);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(letter_passwords(board.read("usrltr.txt")).size(), std::size_t{applicant_count});
}

TEST(Signals, CtrlCEndsAWaitForAnotherRunsLock) {
    Board board;
    write_board(board);
    board.write("password.dat", "OLD\r\n");
    // Another run holds password.dat.
    int held = ::open(board.at("password.dat").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
    pid_t pid = start_program(board, "passnotice");
    auto deadline = steady_clock::now() + std::chrono::seconds(20);
    const std::string waiting = "passnotice: password.dat: waiting for another run to finish with this file\n";
    while (board.read(board.root / "stderr").find(waiting) == std::string::npos &&
           steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    Ended ended = finish(board, pid);
    EXPECT_TRUE(ended.signaled);
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_EQ(ended.err, waiting + "passnotice: interrupted\n");
    EXPECT_EQ(board.read("password.dat"), "OLD\r\n");
    EXPECT_FALSE(board.exists("usrltr.txt"));
    ::close(held);
}

// The stop is polled where records and blocks are read or written, so every program takes it.
TEST(Signals, EveryProgramTakesTheStop) {
    auto write_all = [](const Board& board) {
        write_board(board);
        // Nothing in common with the applicants or with each other: the screens find no hit.
        std::string index, candidates;
        for (int i = 1; i <= applicant_count; ++i) {
            index += index_record("INDEXED " + std::to_string(i), "", "03/04/70", "zzz", "", "",
                                  "9999");
            candidates += index_record("CANDIDATE " + std::to_string(i), "", "05/06/71", "yyy",
                                       "", "", "8888");
        }
        board.write("userid.dta", index);
        board.write("userid.dup", candidates);
        std::string report;
        for (int i = 1; i <= applicant_count / 4; ++i)
            report += userdat_block({.name = "USER " + std::to_string(i)});
        board.write("USERDAT.RPT", report);
    };
    for (const char* program : {"welcomer", "passnotice", "answerlist2", "indexfeed", "signupdups",
                                "indexdups", "listimport"}) {
        SCOPED_TRACE(program);
        Board timing;
        write_all(timing);
        Ended whole = run_program(timing, program, 0, steady_clock::duration(-1));
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        bool taken = false;
        // A point inside the run, after its start-up, found by halving: a run that was over
        // moves the point earlier, one ended before it took requests moves it later.
        steady_clock::duration early{}, late = whole.took;
        for (int attempt = 0; attempt < 12 && !taken; ++attempt) {
            Board board;
            write_all(board);
            steady_clock::duration at = (early + late) / 2;
            Ended ended = run_program(board, program, SIGTERM, at);
            if (!ended.signaled) {
                EXPECT_EQ(ended.exit_code, 0) << ended.err;
                late = at;
                continue;
            }
            EXPECT_EQ(ended.signal, SIGTERM);
            taken = ended.err == std::string(program) + ": interrupted\n";
            if (!taken) {
                EXPECT_EQ(ended.err, ""); // killed before it took requests
                early = at;
            }
        }
        EXPECT_TRUE(taken) << "a run of " << std::chrono::duration<double>(whole.took).count()
                           << " s";
    }
}
