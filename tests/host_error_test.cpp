// One HostError from every host call: the errno rows both hosts share, told apart from the
// system's own codes on Windows, where the two can hold the same number (ENOENT and
// ERROR_FILE_NOT_FOUND are both 2).

#include "host_error.h"
#include "test_host.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace signupkit;

TEST(HostError, ErrnoOfTheCRuntimeKeepsItsMeaningOnEveryHost) {
    struct Case {
        int error;
        StopKind kind;
    } cases[] = {
        {ENOENT, StopKind::FileNotFound}, // 2, as ERROR_FILE_NOT_FOUND, whose text differs
        {ENOSPC, StopKind::DiskFull},
#ifdef EDQUOT
        {EDQUOT, StopKind::DiskFull},
#endif
        {EIO, StopKind::PathFileAccessError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        HostError error = host_error_from_errno(c.error);
        EXPECT_NE(error, 0);
        EXPECT_EQ(stop_kind_for_host_error(error), c.kind);
        EXPECT_EQ(host_error_text(error), std::strerror(c.error));
    }
    EXPECT_EQ(host_error_from_errno(0), 0);
    EXPECT_TRUE(host_error_is_interruption(host_error_from_errno(EINTR)));
    EXPECT_FALSE(host_error_is_interruption(host_error_from_errno(EIO)));
}

TEST(HostError, TheFileModulesCodesMeanTheirStops) {
    using test_host::Failure;
    struct Case {
        Failure failure;
        StopKind kind;
    } cases[] = {
        {Failure::NoSuchFile, StopKind::FileNotFound},
        {Failure::IsADirectory, StopKind::PathFileAccessError},
        {Failure::DiskFull, StopKind::DiskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        EXPECT_EQ(stop_kind_for_host_error(test_host::error_code(c.failure)), c.kind);
        EXPECT_FALSE(host_error_text(test_host::error_code(c.failure)).empty());
    }
}
