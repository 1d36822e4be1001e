// Runs at once on Windows, end to end. The test holds a lock as another run would, through the
// file module from its own process; the runs it starts wait for it, say so once and go on when it
// lets go. Windows locks bind the bytes they cover, for the board's own reads and writes too: a
// run's locks must cover no byte of the data.

#include "lock_table.h"
#include "locks_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <windows.h>

using namespace e2e;
using namespace locks;
using namespace signupkit;
namespace fs = std::filesystem;

const Patience locks::patience{60, 120};

// The module's own lock, taken from this process: what another run holds.
HeldLock::HeldLock(const fs::path& path) {
    OpenedFile opened = open_file(path.string(), {FileAccess::ReadWrite},
                                  FileCreation::OpenExisting, FileFacts::Kind);
    m_handle = opened.handle;
    HostError error = 0;
    if (m_handle == no_file ||
        lock_file(m_handle, LockKind::Exclusive, false, error) != LockResult::Taken)
        ADD_FAILURE() << "cannot lock " << path;
}

HeldLock::~HeldLock() {
    release();
}

void HeldLock::release() {
    if (m_handle != no_file)
        close_file(m_handle);
    m_handle = no_file;
}

/// A board every case's program can run on: `count` applicants, an index of as many users
/// (every tenth shares an applicant's birthday, phone and address under another name), the
/// same users as a user data report, every fifth again as a candidate under a new name, the
/// letter texts and old text in the reports.
void locks::fill_board(const Board& board, int count) {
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
        report += userdat_block({.name = user,
                                 .name_line2 = "User Number " + n,
                                 .birthday = user_birthday,
                                 .address = user_address,
                                 .address_line2 = "DECATUR",
                                 .phone = user_phone});
    }
    report += "Total users listed: " + std::to_string(count) + crlf;
    board.write(board.hostsys / "BBSSUP.TXT", signups);
    board.write(board.hostsys / "userid.dta", index.substr(0, 50 * 143));
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
    board.write("USERDAT.RPT", report);
    board.write("board.inf", "\"The Board\",\"The Sysop\",\"Springfield\",\"217-555-0100\"" + crlf);
    board.write("letter.txt", "Welcome to the board." + crlf + "Call often." + crlf);
    board.write("letter2.txt", "Keep it to yourself." + crlf);
    for (const char* name :
         {"usrltr.txt", "password.dat", "possdup.rpt", "cuposdup.rpt", "quest2.rpt"})
        board.write(name, old_text);
}

std::vector<Case> locks::cases() {
    // Small boards: Wine is slow. One of the programs built from one source.
    return table_cases([](std::string_view) { return 2000; }, true);
}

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
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &at))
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
