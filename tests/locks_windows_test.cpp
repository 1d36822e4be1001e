// Runs at once on Windows, end to end. The test holds a lock as another run would, through the
// file module from its own process; the runs it starts wait for it, say so once and go on when it
// lets go. Windows locks bind the bytes they cover, for the board's own reads and writes too: a
// run's locks must cover no byte of the data.

#include "e2e.h"
#include "e2e_windows.h"
#include "host_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <windows.h>

using namespace e2e;
using namespace signupkit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs_at_once = 3;
constexpr std::string_view waiting_text = ": waiting for another run to finish with this file";

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The command line of a run: the program's path quoted, the arguments as they are (no blanks
/// or quotes in these).
std::wstring command_line(std::string_view program, const std::vector<std::string>& args) {
    std::wstring line = L"\"" + program_path(program).wstring() + L"\"";
    for (const std::string& arg : args)
        line += L" " + fs::path(arg).wstring();
    return line;
}

HANDLE inheritable_output(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path.string() + ": " +
                                 host_error_text(static_cast<int>(GetLastError())));
    return handle;
}

/// A program started in the background in the board's working directory, its standard output
/// and error in files of the board, read while it runs.
class Started {
public:
    Started(const Board& board, std::string_view program, std::vector<std::string> args = {}) {
        static int serial = 0;
        fs::path base = board.root / ("run-" + std::to_string(++serial));
        m_out_path = base.string() + ".out";
        m_err_path = base.string() + ".err";
        HANDLE out = inheritable_output(m_out_path);
        HANDLE err = inheritable_output(m_err_path);
        // The runs inherit the environment: BBS_DRIVE_C is the board's drive.
        SetEnvironmentVariableW(L"BBS_DRIVE_C", board.drive.wstring().c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::wstring line = command_line(program, args);
        std::wstring exe = program_path(program).wstring(), dir = board.work.wstring();
        try {
            m_process = start_process(program, exe, line, dir, startup);
        } catch (...) {
            CloseHandle(out);
            CloseHandle(err);
            throw;
        }
        CloseHandle(out);
        CloseHandle(err);
        CloseHandle(m_process.hThread);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (m_exit_code < 0) {
            TerminateProcess(m_process.hProcess, 137);
            WaitForSingleObject(m_process.hProcess, INFINITE);
        }
        CloseHandle(m_process.hProcess);
    }

    std::string out() const { return file_bytes(m_out_path); }
    std::string err() const { return file_bytes(m_err_path); }
    bool said_waiting() const { return err().find(waiting_text) != std::string::npos; }

    /// The exit code, or -1 when the run has not ended by `deadline` (it is ended then).
    int wait(Clock::time_point deadline) {
        if (m_exit_code >= 0)
            return m_exit_code;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        if (WaitForSingleObject(m_process.hProcess, ms) != WAIT_OBJECT_0)
            return -1; // ended by the destructor
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return m_exit_code = static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION m_process{};
    fs::path m_out_path, m_err_path;
    int m_exit_code = -1;
};

/// The test's own exclusive lock on a file, as another run would hold it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& path) {
        OpenedFile opened = open_file(path.string(), {FileAccess::ReadWrite},
                                      FileCreation::OpenExisting, FileFacts::Kind);
        m_handle = opened.handle;
        HostError error = 0;
        if (m_handle == no_file ||
            lock_file(m_handle, LockKind::Exclusive, false, error) != LockResult::Taken)
            ADD_FAILURE() << "cannot lock " << path;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    void release() {
        if (m_handle != no_file)
            close_file(m_handle);
        m_handle = no_file;
    }

private:
    FileHandle m_handle = no_file;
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


/// Every line of `err` is a waiting line of `program` (runs let go together wait for one
/// another at later files), and `first_file`, when given, is named once.
void expect_only_waiting_lines(std::string_view program, std::string_view err,
                               std::string_view first_file = {}) {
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
    if (!first_file.empty()) {
        EXPECT_EQ(named_first, 1u) << err;
    }
}

/// A board every case's program can run on: `count` applicants, an index of as many users
/// (every tenth shares an applicant's birthday, phone and address under another name), the
/// same users as a user data report, every fifth again as a candidate under a new name, the
/// letter texts and old text in the reports.
const std::string old_text = "OLD TEXT FROM AN EARLIER RUN\r\n";

void fill_board(const Board& board, int count) {
    std::string signups, index, candidates, report;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        char birthday_text[9];
        std::snprintf(birthday_text, sizeof birthday_text, "%02d/%02d/%02d", i % 12 + 1,
                      10 + i % 18, 40 + i % 60);
        std::string birthday = birthday_text;
        std::string phone = "555-" + std::to_string(100 + i % 900) + "-" + std::to_string(1000 + i);
        std::string address = n + " ELM STREET";
        signups += signup_record({.user_id = "APPLICANT " + n,
                                  .name_line2 = "Applicant Number " + n,
                                  .address = address,
                                  .address_line2 = "SPRINGFIELD, IL 62704",
                                  .phone = phone,
                                  .birthday = birthday,
                                  .answers = {{2, "Answer " + n}, {5, "Other " + n}}});
        bool alike = i % 10 == 0;
        std::string user = "USER " + n;
        std::string user_birthday = alike ? birthday : "01/01/" + std::to_string(i % 100);
        std::string user_phone = alike ? phone : "555-000-" + std::to_string(1000 + i);
        std::string user_address = alike ? address : n + " OAK LANE";
        index += index_record(user, "User Number " + n, user_birthday, user_address, "DECATUR",
                              user_phone, user_phone.substr(user_phone.size() - 4));
        if (i % 5 == 0)
            candidates += index_record("CANDIDATE " + n, "", user_birthday, user_address, "",
                                       user_phone, user_phone.substr(user_phone.size() - 4));
        const std::string lines[13] = {
            "User Name: " + user,
            "Line 2   : User Number " + n,
            "Birthday" + std::string(44, ' ') + user_birthday,
            "Address  : " + user_address,
            "Address 2: DECATUR",
            "Security : 20",
            "Phone Number: " + user_phone,
            "Line 8", "Line 9", "Line 10", "Line 11", "Line 12", "Line 13",
        };
        for (const std::string& line : lines)
            report += line + crlf;
    }
    report += "Total users listed: " + std::to_string(count) + crlf;
    board.write(board.hostsys / "BBSSUP.TXT", signups);
    board.write(board.hostsys / "userid.dta", index.substr(0, 50 * 143));
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
    board.write("USERDAT.RPT", report);
    board.write("board.inf", "\"The Board\",\"The Sysop\",\"Springfield\",\"217-555-0100\"" + crlf);
    board.write("letter.txt", "Welcome to the board." + crlf + "Call often." + crlf);
    for (const char* name : {"usrltr.txt", "possdup.rpt", "cuposdup.rpt", "quest2.rpt"})
        board.write(name, old_text);
}

enum class Output {
    Appended, ///< K runs leave the old text and the new text of one run K times over
    Afresh,   ///< K runs leave what one run leaves
};

struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string first_file;        ///< as the program names it in its waiting line
    fs::path first_path;           ///< relative to the board's root
    std::vector<fs::path> outputs; ///< relative to the board's root
    Output kind;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.program;
}

constexpr int board_size = 2000; // applicants

std::vector<Case> cases() {
    const fs::path signups = "drive/hostsys/BBSSUP.TXT";
    const std::string signup_name = "c:\\hostsys\\bbssup.txt";
    return {
        {"welcomer", {}, signup_name, signups, {"work/usrltr.txt"}, Output::Appended},
        {"indexfeed", {}, signup_name, signups, {"drive/hostsys/userid.dta"}, Output::Appended},
        {"answerlist2", {}, signup_name, signups, {"work/quest2.rpt"}, Output::Appended},
        {"signupdups", {}, signup_name, signups, {"work/possdup.rpt"}, Output::Afresh},
        {"indexdups", {}, "cuposdup.rpt", "work/cuposdup.rpt", {"work/cuposdup.rpt"},
         Output::Afresh},
        {"listimport", {}, "USERDAT.RPT", "work/USERDAT.RPT", {"work/userid.dta"},
         Output::Afresh},
        {"signupdump", {"userid.dta"}, "userid.dta", "work/userid.dta", {}, Output::Afresh},
    };
}

} // namespace

class RunsAtOnce : public ::testing::TestWithParam<Case> {};

// K runs wait for the test's lock, each saying so once, and go on together when it lets go; then
// K runs started together freely. Both leave what K runs in a row leave.
TEST_P(RunsAtOnce, LeaveWhatRunsInARowLeave) {
    const Case& c = GetParam();
    std::vector<std::string> before, after;
    std::string one_out;
    {
        Board board;
        fill_board(board, board_size);
        for (const auto& output : c.outputs)
            before.push_back(file_bytes(board.root / output));
        RunResult one = board.run(c.program, {.args = c.args});
        ASSERT_EQ(one.exit_code, 0) << one.err;
        for (const auto& output : c.outputs)
            after.push_back(file_bytes(board.root / output));
        one_out = one.out;
    }
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        fill_board(board, board_size);
        auto lock = std::make_unique<HeldLock>(board.root / c.first_path);
        if (!hold)
            lock.reset();
        std::vector<std::unique_ptr<Started>> runs;
        for (int i = 0; i < runs_at_once; ++i)
            runs.push_back(std::make_unique<Started>(board, c.program, c.args));
        if (hold) {
            EXPECT_TRUE(all_say_waiting(runs, 60)) << c.program << " runs did not wait";
            lock.reset();
        }
        auto deadline = Clock::now() + std::chrono::seconds(120);
        for (auto& run : runs) {
            EXPECT_EQ(run->wait(deadline), 0) << run->err();
            EXPECT_TRUE(run->out() == one_out) << "standard output";
            if (hold)
                expect_only_waiting_lines(c.program, run->err(), c.first_file);
            else
                expect_only_waiting_lines(c.program, run->err());
        }
        for (std::size_t f = 0; f < c.outputs.size(); ++f) {
            SCOPED_TRACE(c.outputs[f].string());
            std::string got = file_bytes(board.root / c.outputs[f]);
            if (c.kind == Output::Afresh) {
                EXPECT_TRUE(got == after[f])
                    << got.size() << " bytes, one run leaves " << after[f].size();
                continue;
            }
            ASSERT_TRUE(after[f].starts_with(before[f]));
            std::string_view added = std::string_view(after[f]).substr(before[f].size());
            ASSERT_FALSE(added.empty());
            ASSERT_EQ(got.size(), before[f].size() + runs_at_once * added.size());
            EXPECT_TRUE(got.starts_with(before[f]));
            for (int i = 0; i < runs_at_once; ++i)
                EXPECT_TRUE(std::string_view(got).substr(before[f].size() + i * added.size(),
                                                         added.size()) == added)
                    << "run " << i << " of the " << runs_at_once << " is not whole";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachProgram, RunsAtOnce, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.program; });

namespace {
/// A handle on `path` as the board under its emulator opens it: every share mode, no lock.
HANDLE board_handle(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Whether another open may take an exclusive lock on `length` bytes at `offset` now.
bool range_free(HANDLE handle, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD low = static_cast<DWORD>(length), high = static_cast<DWORD>(length >> 32);
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high,
                    &at))
        return false;
    UnlockFileEx(handle, 0, low, high, &at);
    return true;
}
} // namespace

// A welcomer run that holds the sign-up file (shared) and the letters (exclusive) waits for the
// letter body the test holds. Meanwhile the board reads and writes every byte of both files, and
// a lock on all their data is granted: the run's locks keep other runs out, never the board.
TEST(RunsAtOnce, TheBoardReadsAndWritesTheDataOfAHeldFile) {
    Board board;
    fill_board(board, 20);
    std::string letters_before = board.read("usrltr.txt");
    auto lock = std::make_unique<HeldLock>(board.work / "letter.txt");
    std::vector<std::unique_ptr<Started>> runs;
    runs.push_back(std::make_unique<Started>(board, "welcomer"));
    ASSERT_TRUE(all_say_waiting(runs, 60)) << runs[0]->err();

    constexpr std::uint64_t lock_byte = std::uint64_t{1} << 62;
    for (const fs::path& path : {board.hostsys / "BBSSUP.TXT", board.work / "usrltr.txt"}) {
        SCOPED_TRACE(path.string());
        std::string bytes = board.read(path);
        HANDLE handle = board_handle(path);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        // The run holds its lock: the byte far past the data is taken.
        EXPECT_FALSE(range_free(handle, lock_byte, 1));
        EXPECT_TRUE(range_free(handle, 0, lock_byte));
        std::string read(bytes.size(), '\0');
        DWORD got = 0;
        OVERLAPPED at{};
        EXPECT_TRUE(ReadFile(handle, read.data(), static_cast<DWORD>(read.size()), &got, &at))
            << GetLastError();
        EXPECT_TRUE(read == bytes);
        DWORD put = 0;
        at = {};
        EXPECT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &at))
            << GetLastError();
        EXPECT_EQ(put, bytes.size());
        CloseHandle(handle);
    }
    lock.reset();
    EXPECT_EQ(runs[0]->wait(Clock::now() + std::chrono::seconds(60)), 0) << runs[0]->err();
    EXPECT_EQ(runs[0]->err(), "welcomer: letter.txt" + std::string(waiting_text) + "\n");
    std::string letters = board.read("usrltr.txt");
    EXPECT_TRUE(letters.starts_with(letters_before));
    EXPECT_GT(letters.size(), letters_before.size());
}

// A run ended while it holds its locks lets go of them with its handles: the run waiting behind
// it goes on and leaves its whole letters after the old text, the ended run having written none.
TEST(RunsAtOnce, AnEndedHolderLetsTheWaiterGoOn) {
    Board board;
    fill_board(board, 20);
    std::string one_run;
    {
        Board once;
        fill_board(once, 20);
        ASSERT_EQ(once.run("welcomer").exit_code, 0);
        one_run = once.read("usrltr.txt");
    }
    auto lock = std::make_unique<HeldLock>(board.work / "letter.txt");
    std::vector<std::unique_ptr<Started>> first;
    first.push_back(std::make_unique<Started>(board, "welcomer"));
    ASSERT_TRUE(all_say_waiting(first, 60)) << first[0]->err();
    std::vector<std::unique_ptr<Started>> second;
    second.push_back(std::make_unique<Started>(board, "welcomer"));
    ASSERT_TRUE(all_say_waiting(second, 60)) << second[0]->err();
    EXPECT_EQ(second[0]->err(), "welcomer: usrltr.txt" + std::string(waiting_text) + "\n");
    first.clear(); // ended as by the task manager, the letter body still awaited
    lock.reset();
    EXPECT_EQ(second[0]->wait(Clock::now() + std::chrono::seconds(60)), 0) << second[0]->err();
    EXPECT_TRUE(board.read("usrltr.txt") == one_run);
}
