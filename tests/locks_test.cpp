// Runs at once, end to end. Overlap is not left to chance: the test holds the lock on a program's
// first file itself, starts K runs, sees each one say it waits, then lets go, so that all K go
// on at the same moment. Boards of tens of thousands of records keep free-running runs
// overlapping too. K runs at once must leave what K runs one after another leave.

#include "lock_table.h"
#include "locks_support.h"
#include "signupkit_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;
using namespace locks;
using signupkit::no_file;
namespace fs = std::filesystem;

namespace {

void generate(const fs::path& out, const std::vector<std::string>& options) {
    std::string command = std::string(SIGNUPKIT_GEN) + " --out " + out.string();
    for (const auto& o : options)
        command += " " + o;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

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

} // namespace

// O_CLOEXEC: the runs the test starts must not inherit the open file, and the lock with it.
// The lock is taken with the system call, not with the file module under test.
HeldLock::HeldLock(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0)
        ADD_FAILURE() << "cannot lock " << path;
    if (fd >= 0)
        m_handle = fd;
}

HeldLock::~HeldLock() {
    release();
}

void HeldLock::release() {
    if (m_handle != no_file)
        ::close(static_cast<int>(m_handle));
    m_handle = no_file;
}

// --- the programs, their boards and what K runs in a row leave ------------------------------

const Patience locks::patience{30, 60};

/// One board of every file any program reads, with old text in the appended files and 50 old
/// records in c:\hostsys\userid.dta.
void locks::fill_board(const Board& board, int signups) {
    fs::path gen = generated(signups);
    fs::copy_file(gen / "hostsys" / "BBSSUP.TXT", board.hostsys / "BBSSUP.TXT");
    board.write(board.hostsys / "userid.dta", file_bytes(gen / "userid.dta").substr(0, 50 * 143));
    for (const char* name :
         {"userid.dta", "userid.dup", "USERDAT.RPT", "board.inf", "letter.txt", "letter2.txt"})
        fs::copy_file(gen / name, board.work / name);
    for (const char* name : {"usrltr.txt", "password.dat", "cuposdup.rpt", "possdup.rpt", "likedup.rpt"})
        board.write(name, old_text);
    for (int q = 2; q <= 10; ++q)
        board.write("quest" + std::to_string(q) + ".rpt", old_text);
}

std::vector<Case> locks::cases() {
    // Letters are long: fewer applicants keep a run's text to tens of MB.
    return table_cases([](std::string_view family) { return family == "letters" ? 5000 : 20000; },
                       false);
}

// Adding a program is its registry entry and its row here: each program of the registry has a
// row, and each row names a program of the registry.
TEST(LockTable, NamesEveryProgram) {
    std::vector<LockRow> table = lock_table();
    for (const auto& program : signupkit::registered_programs)
        EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                                [&](const LockRow& r) { return r.program == program.name; }))
            << program.name << " has no row in docs/locking.md's lock table";
    for (const LockRow& row : table) {
        EXPECT_TRUE(std::any_of(std::begin(signupkit::registered_programs),
                                std::end(signupkit::registered_programs),
                                [&](const auto& p) { return p.name == row.program; }))
            << row.program << " in docs/locking.md's lock table is no registered program";
        EXPECT_TRUE(row.locks_its_argument || !row.locks.empty()) << row.program;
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
        RunResult result = board.run(c.program, {.kill_when = still_running_after(own_lock_limit)});
        EXPECT_FALSE(result.killed) << "the run waited for its own lock";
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
