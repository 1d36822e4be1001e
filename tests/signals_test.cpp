// Stops from outside (POSIX): SIGINT, SIGTERM and SIGHUP at many points of a long passnotice
// are a stop like any other, and SIGKILL at many points never leaves a letter whose password
// password.dat lacks.

#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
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
    bool sent = false; ///< the signal was sent before the run ended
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

/// What the process has read so far (rchar of /proc/PID/io), 0 while it cannot be told.
std::uint64_t bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

/// Runs `program` and sends it `send` once it has read `bytes` (0: never), then `extra` later:
/// points of the run found by its progress, not by a clock.
Ended run_until_read(const Board& board, std::string_view program, int send, std::uint64_t bytes,
                     std::chrono::microseconds extra = {}, int ignored = 0) {
    pid_t pid = start_program(board, program, ignored);
    auto deadline = steady_clock::now() + std::chrono::seconds(30);
    bool sent = false;
    while (bytes > 0 && !sent && steady_clock::now() < deadline) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            break; // over before it had read that much
        if (bytes_read(pid) >= bytes) {
            std::this_thread::sleep_for(extra);
            sent = kill(pid, send) == 0;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    Ended ended = finish(board, pid);
    ended.sent = sent;
    return ended;
}

/// The sign-up file's size: the reads of a run pass it in order, in blocks of 256 KiB.
constexpr std::uint64_t signup_bytes = std::uint64_t{applicant_count} * 1018;

/// Point `point` of `points`, spread over the first 80% of the sign-up file (the rest leaves
/// room for a slow test process); a few milliseconds later each time (some hundred applicants),
/// so that the points fall at every place between two blocks.
std::uint64_t point_bytes(int point, int points) {
    return signup_bytes * 4 * (2 * point + 1) / (10 * points);
}
std::chrono::microseconds point_delay(int point) {
    return std::chrono::microseconds(700 * (point % 4));
}

} // namespace

TEST(Signals, StopRequestsFlushAndEndByTheSignal) {
    struct Case {
        int signal;
        int points;
    } cases[] = {{SIGINT, 10}, {SIGTERM, 4}, {SIGHUP, 4}};
    for (const Case& c : cases) {
        for (int point = 0; point < c.points; ++point) {
            SCOPED_TRACE(std::string(strsignal(c.signal)) + " at point " + std::to_string(point));
            Board board;
            write_board(board);
            Ended ended = run_until_read(board, "passnotice", c.signal,
                                         point_bytes(point, c.points), point_delay(point));
            ASSERT_TRUE(ended.sent);
            ASSERT_TRUE(ended.signaled) << "exit " << ended.exit_code << ": " << ended.err;
            EXPECT_EQ(ended.signal, c.signal);
            EXPECT_EQ(ended.err, "passnotice: interrupted\n");
            // Flushed, and taken between two applicants: whole letters, each with its
            // password's line, and as many lines as letters.
            std::string letters = board.read("usrltr.txt");
            ASSERT_GE(letters.size(), 3u);
            EXPECT_EQ(letters.substr(letters.size() - 3), "\f\r\n");
            std::vector<std::string> announced = letter_passwords(letters);
            std::vector<std::string> report = report_passwords(board.read("password.dat"));
            EXPECT_EQ(announced, report);
            EXPECT_GT(announced.size(), 0u);
            EXPECT_LT(announced.size(), std::size_t{applicant_count});
        }
    }
}

TEST(Signals, KillNineNeverLeavesALetterWithoutItsPassword) {
    constexpr int points = 12;
    for (int point = 0; point < points; ++point) {
        SCOPED_TRACE("SIGKILL at point " + std::to_string(point));
        Board board;
        write_board(board);
        Ended ended = run_until_read(board, "passnotice", SIGKILL, point_bytes(point, points),
                                     point_delay(point));
        ASSERT_TRUE(ended.sent);
        ASSERT_TRUE(ended.signaled);
        expect_no_letter_without_password(board);
        EXPECT_LT(letter_passwords(board.read("usrltr.txt")).size(), std::size_t{applicant_count});
    }
}

TEST(Signals, IgnoredAtTheStartStaysIgnored) {
    // nohup: a hang-up neither stops nor kills the run.
    Board board;
    write_board(board);
    Ended ended = run_until_read(board, "passnotice", SIGHUP, signup_bytes / 2, {}, SIGHUP);
    EXPECT_TRUE(ended.sent);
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
    const std::string waiting =
        "passnotice: password.dat: waiting for another run to finish with this file\n";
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

// The stop is polled where records and blocks are read or written, so every program takes it;
// one that comes after the last poll is taken at the end, once the files are out. Some programs
// read the whole board in a few milliseconds: a run may be over before the signal is sent,
// and is tried again.
TEST(Signals, EveryProgramTakesTheStop) {
    auto write_all = [](const Board& board) {
        write_board(board);
        // Nothing in common with the applicants or with each other: the screens find no hit.
        std::string index, candidates;
        for (int i = 1; i <= applicant_count; ++i) {
            index +=
                index_record("INDEXED " + std::to_string(i), "", "03/04/70", "zzz", "", "", "9999");
            candidates += index_record("CANDIDATE " + std::to_string(i), "", "05/06/71", "yyy", "",
                                       "", "8888");
        }
        board.write("userid.dta", index);
        board.write("userid.dup", candidates);
        std::string report;
        for (int i = 1; i <= applicant_count; ++i)
            report += userdat_block({.name = "USER " + std::to_string(i)});
        board.write("USERDAT.RPT", report);
    };
    for (const char* program : {"welcomer", "passnotice", "answerlist2", "indexfeed", "signupdups",
                                "indexdups", "listimport"}) {
        SCOPED_TRACE(program);
        int taken = 0;
        for (int attempt = 0; attempt < 10 && taken == 0; ++attempt) {
            Board board;
            write_all(board);
            // Once it has read its first block: its run, not its start-up, is under way.
            Ended ended = run_until_read(board, program, SIGTERM, 64 * 1024);
            if (!ended.sent) {
                EXPECT_EQ(ended.exit_code, 0) << ended.err;
                continue;
            }
            // Sent, but after the run's last look at the request (a loaded machine can hold the
            // signal back that long): a whole run, tried again.
            if (!ended.signaled && ended.exit_code == 0 && ended.err.empty())
                continue;
            EXPECT_TRUE(ended.signaled) << "exit " << ended.exit_code;
            EXPECT_EQ(ended.signal, SIGTERM);
            EXPECT_EQ(ended.err, std::string(program) + ": interrupted\n");
            ++taken;
        }
        EXPECT_EQ(taken, 1);
    }
}
