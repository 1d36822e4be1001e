// Every kind of open file is flushed and closed by Opened<>, and whatever its flush throws on the
// way out is kept for the run to report, never dropped.

#include "open_file.h"
#include "program.h"
#include "scratch_dir.h"

#include <new>
#include <stdexcept>

using namespace signupkit;

namespace {
/// A kind of file whose flush fails as `fail` says, and counts its calls.
class FailingFile : public OpenFile {
public:
    int flushes = 0;

private:
    friend class Opened<FailingFile>;
    FailingFile(Run& run, const OpenedFile& opened, void (*failure)())
        : OpenFile(run, opened, "out.rpt", "out.rpt"), m_fail(failure) {}
    void flush() override {
        ++flushes;
        m_fail();
    }
    void (*m_fail)();
};

OpenedFile open_scratch() {
    OpenedFile opened = open_file("out.rpt", {FileAccess::ReadWrite}, FileCreation::Shared,
                                  FileFacts::Full, FileRole::Output);
    EXPECT_NE(opened.handle, no_file);
    return opened;
}
} // namespace

using OpenFileClose = ScratchDir;

TEST_F(OpenFileClose, WhatAFlushThrowsOnTheWayOutIsReported) {
    struct Case {
        const char* name;
        void (*fail)();
        int exit_code;
        const char* err;
    } cases[] = {
        {"no failure", [] {}, 0, ""},
        {"a stop",
         [] {
             throw Stop{StopKind::DiskFull, "out.rpt", "no space"};
         },
         74, "prog: out.rpt: Disk full (no space)\n"},
        {"a fault", [] { throw std::logic_error("buffer in a bad state"); }, 70,
         "prog: out.rpt: Internal error (buffer in a bad state)\n"},
        {"memory", [] { throw std::bad_alloc(); }, 71, "prog: Out of memory\n"},
        {"not even an exception", [] { throw 42; }, 70,
         "prog: out.rpt: Internal error (an unknown exception in its close)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        int exit_code = run_body({"prog", ""}, [&](signupkit::Run& run) {
            // Destroyed at the end of the body: Opened<> flushes it there, once.
            Opened<FailingFile> file(run, open_scratch(), c.fail);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(exit_code, c.exit_code);
    }
}

TEST_F(OpenFileClose, AClosedFileIsNotFlushedAgain) {
    signupkit::Run run("prog");
    {
        Opened<FailingFile> file(run, open_scratch(), [] {});
        file.close();
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(file.flushes, 1);
    }
    EXPECT_TRUE(run.take_close_failures().empty());
}
