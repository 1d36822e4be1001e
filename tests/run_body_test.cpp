// How a run ends when its body throws: one line on standard error, the sysexits code, and
// every text written before the throw on disk.

#include "program.h"
#include "record_file.h"
#include "scratch_dir.h"
#include "stop.h"
#include "text_writer.h"

#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

using namespace signupkit;

using RunBody = ScratchDir;

TEST_F(RunBody, ExceptionsStopAfterTheFilesAreFlushed) {
    struct Case {
        const char* name;
        void (*fail)();
        int exit_code;
        const char* err;
    } cases[] = {
        {"allocation", [] { throw std::bad_alloc(); }, 71, "prog: Out of memory\n"},
        {"array too long", [] { throw std::bad_array_new_length(); }, 71, "prog: Out of memory\n"},
        {"standard exception", [] { throw std::length_error("table too long"); }, 70,
         "prog: Internal error (table too long)\n"},
        {"stop", [] { throw Stop{StopKind::DiskFull, "out.rpt", "no space"}; }, 74,
         "prog: out.rpt: Disk full (no space)\n"},
    };
    const ProgramInfo info{"prog", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        int exit_code = run_body(info, [&](signupkit::Run& run) {
            auto out = TextWriter::open(run, "out.rpt", TextMode::Write);
            out.text("HEADING").line_end(); // still in the writer's buffer
            c.fail();
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(exit_code, c.exit_code);
        EXPECT_EQ(read_file("out.rpt"), "HEADING\r\n");
    }
}

// A stop request (Ctrl-C) is taken at the next record: the files are flushed, one line, and the
// process ends as Ctrl-C ends it. The request is made as the host's system makes it, which on
// Windows is the console's handler on a thread of its own.
TEST_F(RunBody, StopRequestFlushesThenEndsAsCtrlCDoes) {
    // A death test may run in a new process, with a scratch directory of its own: the first
    // one's directory is handed on in the environment.
    const char* const handed_on = "SIGNUPKIT_TEST_STOP_DIR";
    if (!std::getenv(handed_on))
        set_test_env(handed_on, std::filesystem::current_path().string());
    const std::filesystem::path dir = std::getenv(handed_on);
    write_file((dir / "records.dat").string(), "0123456789");
    const ProgramInfo info{"prog", ""};
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            run_body(info, [&](signupkit::Run& run) {
                auto records = RecordFile::open(
                    run, "records.dat", 5, RecordAccess::ReadWriteElseReadOnly, LockKind::Shared);
                auto out = TextWriter::open(run, "out.rpt", TextMode::Write);
                char record[5];
                records.read(1, record, 5);
                out.text(std::string(record, 5)).line_end(); // still in the writer's buffer
                test_host::request_stop_as_ctrl_c_does();
                out.text("the same record").line_end();
                records.read(2, record, 5); // the next record: the stop
                out.text("never written").line_end();
            });
        },
        test_host::ended_as_after_ctrl_c, "^prog: interrupted\n$");
    EXPECT_EQ(read_file((dir / "out.rpt").string()), "01234\r\nthe same record\r\n");
}
