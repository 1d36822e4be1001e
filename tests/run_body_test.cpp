// How a run ends when its body throws: one line on standard error, the sysexits code, and
// every text written before the throw on disk.

#include "program.h"
#include "scratch_dir.h"
#include "stop.h"
#include "text_writer.h"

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
