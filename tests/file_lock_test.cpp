// The locks of the file layer, seen from another open of the same file (the locks belong to an
// open, not to the process, so the test can look at them from inside the run).

#include "host_file.h"
#include "scratch_dir.h"
#include "signup_file.h"
#include "stop.h"
#include "text_reader.h"
#include "text_writer.h"
#include "watchdog.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace signupkit;
using FileLockTest = ScratchDir;

namespace {
enum class Held { None, Shared, Exclusive, Unknown };

/// The lock that another open of `path` meets: none, a shared one (a shared lock is granted, an
/// exclusive one is not) or an exclusive one.
Held lock_held_on(const std::string& path) {
    OpenedFile probe =
        open_file(path, {FileAccess::ReadWrite}, FileCreation::OpenExisting, FileFacts::Kind);
    if (probe.handle == no_file)
        return Held::Unknown;
    HostError error = 0;
    Held held = Held::Unknown;
    if (lock_file(probe.handle, LockKind::Exclusive, false, error) == LockResult::Taken)
        held = Held::None;
    else if (lock_file(probe.handle, LockKind::Shared, false, error) == LockResult::Taken)
        held = Held::Shared;
    else
        held = Held::Exclusive;
    close_file(probe.handle);
    return held;
}

FileHandle open_for_locks(const std::string& path) {
    OpenedFile opened =
        open_file(path, {FileAccess::ReadWrite}, FileCreation::Shared, FileFacts::Kind);
    EXPECT_NE(opened.handle, no_file) << path;
    return opened.handle;
}

LockResult try_lock(FileHandle handle, LockKind kind) {
    HostError error = 0;
    return lock_file(handle, kind, false, error);
}
} // namespace

TEST_F(FileLockTest, SharedLocksMeetExclusiveOnesAndAWaiterGoesOnWhenTheHolderCloses) {
    write_file("a.rpt", "DATA");
    FileHandle first = open_for_locks("a.rpt");
    FileHandle second = open_for_locks("a.rpt");
    EXPECT_EQ(try_lock(first, LockKind::Shared), LockResult::Taken);
    EXPECT_EQ(try_lock(second, LockKind::Shared), LockResult::Taken);
    close_file(second);
    second = open_for_locks("a.rpt");
    EXPECT_EQ(try_lock(second, LockKind::Exclusive), LockResult::Busy);
    close_file(first);
    first = open_for_locks("a.rpt");
    EXPECT_EQ(try_lock(first, LockKind::Exclusive), LockResult::Taken);
    EXPECT_EQ(try_lock(second, LockKind::Shared), LockResult::Busy);
    EXPECT_EQ(try_lock(second, LockKind::Exclusive), LockResult::Busy);

    // The lock keeps other runs out, never a reader or writer of the data (Windows locks are
    // mandatory for the bytes they cover).
    char bytes[4] = {};
    HostError error = 0;
    EXPECT_EQ(read_at(second, bytes, 4, 0, error), 4u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::string(bytes, 4), "DATA");
    EXPECT_EQ(write_at(second, "data", 0, error), 4u);
    EXPECT_EQ(error, 0);

    // A waiter goes on once the holder's open is closed.
    LockResult waited = LockResult::Failed;
    std::thread waiter([&] {
        HostError wait_error = 0;
        waited = lock_file(second, LockKind::Exclusive, true, wait_error);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close_file(first);
    waiter.join();
    EXPECT_EQ(waited, LockResult::Taken);
    close_file(second);
    EXPECT_EQ(read_file("a.rpt"), "data");
}

TEST_F(FileLockTest, EachOpenTakesItsLockUntilItCloses) {
    write_file("hostsys/bbssup.txt", std::string(1018, '1'));
    write_file("board.inf", "a,b,c,d\r\n");
    signupkit::Run run("test");
    using WhileOpen = const std::function<void()>&;
    struct Case {
        const char* name;
        std::string path;
        std::function<void(WhileOpen)> open; ///< opens, calls while_open, closes
        Held lock;
    };
    // The open that `open_file` makes, kept while `while_open` looks at the lock.
    auto opening = [](auto open_file) {
        return [open_file](WhileOpen while_open) {
            auto file = open_file();
            while_open();
        };
    };
    const Case cases[] = {
        {"sign-up file", "hostsys/bbssup.txt", opening([&] { return SignupFile::open(run); }),
         Held::Shared},
        {"index read", "userid.dta", opening([&] { return IndexFile::open(run, "userid.dta"); }),
         Held::Shared},
        {"index written", "userid.dta",
         opening([&] { return IndexFile::open(run, "userid.dta", LockKind::Exclusive); }),
         Held::Exclusive},
        {"index read by its host path", "userid.dta",
         opening([&] { return RecordFile::open_existing(run, "userid.dta", "userid.dta", 143); }),
         Held::Shared},
        {"report appended", "quest2.rpt",
         opening([&] { return TextWriter::open(run, "quest2.rpt", TextMode::Append); }),
         Held::Exclusive},
        {"report written afresh", "possdup.rpt",
         opening([&] { return TextWriter::open(run, "possdup.rpt", TextMode::Write); }),
         Held::Exclusive},
        {"text read", "board.inf", opening([&] { return TextReader::open(run, "board.inf"); }),
         Held::Shared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open([&] { EXPECT_EQ(lock_held_on(c.path), c.lock); });
        EXPECT_EQ(lock_held_on(c.path), Held::None);
    }
}

// One run, two names of one file: a reader's second open takes no second lock (it would wait for
// the run itself), and closing it leaves the first open's lock in place; a writer's stops, the
// index writer's too, whether the first open is a reader or a writer.
TEST_F(FileLockTest, SecondNameOfAHeldFile) {
    Watchdog watchdog(20);
    signupkit::Run run("test");
    write_file("usrltr.txt", "old\r\n");
    test_host::make_second_name(std::filesystem::absolute("usrltr.txt"), "letter.txt");
    {
        auto letters = TextWriter::open(run, "usrltr.txt", TextMode::Append);
        auto body = TextReader::open(run, "letter.txt");
        EXPECT_EQ(body.read_line(), "old");
        body.close();
        EXPECT_EQ(lock_held_on("usrltr.txt"), Held::Exclusive);
        letters.close();
    }
    write_file("hostsys/bbssup.txt", std::string(1018, '1'));
    test_host::make_second_name(std::filesystem::absolute("hostsys/bbssup.txt"),
                                "hostsys/userid.dta");
    {
        auto signups = SignupFile::open(run);
        auto reader = IndexFile::open(run, "c:\\hostsys\\userid.dta");
        auto dump = RecordFile::open_existing(run, "hostsys/userid.dta", "hostsys/userid.dta", 143);
        try {
            auto writer = IndexFile::open(run, "c:\\hostsys\\userid.dta", LockKind::Exclusive);
            FAIL() << "a writer opened a file the run holds";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.kind, StopKind::FileAlreadyOpen);
        }
        EXPECT_EQ(lock_held_on("hostsys/bbssup.txt"), Held::Shared);
    }
    {
        auto writer = IndexFile::open(run, "c:\\hostsys\\userid.dta", LockKind::Exclusive);
        auto dump =
            RecordFile::open_existing(run, "hostsys/bbssup.txt", "hostsys/bbssup.txt", 1018);
        char head[4];
        EXPECT_EQ(dump.read(1, head, 4).bytes, 4u);
    }
    EXPECT_EQ(read_file("hostsys/bbssup.txt"), std::string(1018, '1'));
}

// A writer that meets another run's lock says so once, waits, and then appends after what the
// other run appended meanwhile: its end is looked for once it holds the lock.
TEST_F(FileLockTest, AWaitingWriterAppendsAfterTheHolder) {
    Watchdog watchdog(20);
    write_file("usrltr.txt", "OLD\r\n");
    FileHandle other = open_for_locks("usrltr.txt");
    ASSERT_EQ(try_lock(other, LockKind::Exclusive), LockResult::Taken);
    testing::internal::CaptureStderr();
    std::thread writer([] {
        signupkit::Run run("welcomer");
        auto letters = TextWriter::open(run, "usrltr.txt", TextMode::Append);
        letters.text("MINE").line_end();
        letters.close();
    });
    // Time enough for the open to meet the lock; the waiting line below shows that it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HostError error = 0;
    EXPECT_EQ(write_at(other, "THEIRS\r\n", 5, error), 8u);
    close_file(other);
    writer.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "welcomer: usrltr.txt: waiting for another run to finish with this file\n");
    EXPECT_EQ(read_file("usrltr.txt"), "OLD\r\nTHEIRS\r\nMINE\r\n");
}
