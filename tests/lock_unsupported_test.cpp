// A file system without locks: this test binary's lock_file stands in for the system call and
// answers as such a file system does; the file layer goes on unlocked and says so once a file.

#include "file_lock.h"
#include "open_file.h"
#include "scratch_dir.h"
#include "text_reader.h"
#include "text_writer.h"

namespace signupkit {
LockOutcome lock_file(int, LockKind, const std::function<void()>&) {
    return LockOutcome::Unsupported;
}
} // namespace signupkit

using namespace signupkit;
using NoLocksTest = ScratchDir;

TEST_F(NoLocksTest, WorksUnlockedWithOneWarningPerFile) {
    write_file("letter.txt", "body\r\n");
    set_program_name("welcomer");
    testing::internal::CaptureStderr();
    for (int letter = 0; letter < 3; ++letter) {
        auto letters = TextWriter::open("usrltr.txt", TextMode::Append);
        auto body = TextReader::open("letter.txt");
        letters.text(body.read_line()).line_end();
        body.close();
        letters.close();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "welcomer: usrltr.txt: this file system has no locks; going on unlocked\n"
              "welcomer: letter.txt: this file system has no locks; going on unlocked\n");
    EXPECT_EQ(read_file("usrltr.txt"), "body\r\nbody\r\nbody\r\n");
}
