// The locks of the file layer, seen from another open of the same file (open-file-description
// locks of one process conflict, so the test can look at them from inside the run).

#include "file_lock.h"
#include "scratch_dir.h"
#include "signup_file.h"
#include "stop.h"
#include "text_reader.h"
#include "text_writer.h"

#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace signupkit;
using FileLockTest = ScratchDir;

namespace {
/// The lock another open of `path` meets when it asks for an exclusive one: F_RDLCK, F_WRLCK,
/// or F_UNLCK when the file is free.
short lock_held_on(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    short held = fd >= 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0 ? probe.l_type : -1;
    ::close(fd);
    return held;
}
} // namespace

TEST_F(FileLockTest, EachOpenTakesItsLockUntilItCloses) {
    write_file("hostsys/bbssup.txt", std::string(1018, '1'));
    write_file("board.inf", "a,b,c,d\r\n");
    using WhileOpen = const std::function<void()>&;
    struct Case {
        const char* name;
        std::string path;
        std::function<void(WhileOpen)> open; ///< opens, calls while_open, closes
        short lock;
    };
    const Case cases[] = {
        {"sign-up file", "hostsys/bbssup.txt",
         [](WhileOpen while_open) {
             auto file = SignupFile::open();
             while_open();
         },
         F_RDLCK},
        {"index read", "userid.dta",
         [](WhileOpen while_open) {
             auto file = IndexFile::open("userid.dta");
             while_open();
         },
         F_RDLCK},
        {"index written", "userid.dta",
         [](WhileOpen while_open) {
             auto file = IndexFile::open("userid.dta", LockKind::Exclusive);
             while_open();
         },
         F_WRLCK},
        {"report appended", "quest2.rpt",
         [](WhileOpen while_open) {
             auto file = TextWriter::open("quest2.rpt", TextMode::Append);
             while_open();
         },
         F_WRLCK},
        {"report written afresh", "possdup.rpt",
         [](WhileOpen while_open) {
             auto file = TextWriter::open("possdup.rpt", TextMode::Write);
             while_open();
         },
         F_WRLCK},
        {"text read", "board.inf",
         [](WhileOpen while_open) {
             auto file = TextReader::open("board.inf");
             while_open();
         },
         F_RDLCK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open([&] { EXPECT_EQ(lock_held_on(c.path), c.lock); });
        EXPECT_EQ(lock_held_on(c.path), F_UNLCK);
    }
}

// One run, two names of one file: a reader's second open takes no second lock (it would wait for
// the run itself), and closing it leaves the first open's lock in place; a writer's stops.
TEST_F(FileLockTest, SecondNameOfAHeldFile) {
    write_file("usrltr.txt", "old\r\n");
    std::filesystem::create_hard_link("usrltr.txt", "letter.txt");
    alarm(20); // a run that waits for itself hangs: let that fail the test instead
    {
        auto letters = TextWriter::open("usrltr.txt", TextMode::Append);
        auto body = TextReader::open("letter.txt");
        EXPECT_EQ(body.read_line(), "old");
        body.close();
        EXPECT_EQ(lock_held_on("usrltr.txt"), F_WRLCK);
        letters.close();
    }
    write_file("hostsys/bbssup.txt", std::string(1018, '1'));
    std::filesystem::create_hard_link("hostsys/bbssup.txt", "hostsys/userid.dta");
    {
        auto signups = SignupFile::open();
        auto reader = IndexFile::open("c:\\hostsys\\userid.dta");
        try {
            auto writer = IndexFile::open("c:\\hostsys\\userid.dta", LockKind::Exclusive);
            FAIL() << "a writer opened a file the run holds";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.kind, StopKind::FileAlreadyOpen);
        }
    }
    alarm(0);
    EXPECT_EQ(read_file("hostsys/bbssup.txt"), std::string(1018, '1'));
}

TEST_F(FileLockTest, LockFileSaysWhenItWaits) {
    write_file("a.rpt", "");
    int mine = ::open("a.rpt", O_RDWR | O_CLOEXEC);
    int other = ::open("a.rpt", O_RDWR | O_CLOEXEC);
    int waits = 0;
    EXPECT_EQ(lock_file(other, LockKind::Exclusive, [&] { ++waits; }), LockOutcome::Taken);
    EXPECT_EQ(waits, 0);
    // The holder lets go when told that someone waits: the wait then ends.
    EXPECT_EQ(lock_file(mine, LockKind::Shared,
                        [&] {
                            ++waits;
                            ::close(other);
                        }),
              LockOutcome::Waited);
    EXPECT_EQ(waits, 1);
    ::close(mine);
}
