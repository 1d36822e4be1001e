// A file system without locks: the test host (fault_host.cpp) answers every lock call as such
// a file system does; the file layer goes on unlocked and says so once a file.

#include "open_file.h"
#include "scratch_dir.h"
#include "text_reader.h"
#include "text_writer.h"

using namespace signupkit;
using NoLocksTest = ScratchDir;

TEST_F(NoLocksTest, WorksUnlockedWithOneWarningPerFileAndRun) {
    set_test_env("SIGNUPKIT_TEST_NO_LOCKS", "1");
    write_file("letter.txt", "body\r\n");
    // The warnings said belong to the run: a second run in the same process says them again.
    for (const char* program : {"welcomer", "passnotice"}) {
        SCOPED_TRACE(program);
        signupkit::Run run(program);
        testing::internal::CaptureStderr();
        for (int letter = 0; letter < 3; ++letter) {
            auto letters = TextWriter::open(run, "usrltr.txt", TextMode::Append);
            auto body = TextReader::open(run, "letter.txt");
            letters.text(body.read_line()).line_end();
            body.close();
            letters.close();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(program) +
                      ": usrltr.txt: this file system has no locks; going on unlocked\n" + program +
                      ": letter.txt: this file system has no locks; going on unlocked\n");
    }
    EXPECT_EQ(read_file("usrltr.txt"), "body\r\nbody\r\nbody\r\nbody\r\nbody\r\nbody\r\n");
}
