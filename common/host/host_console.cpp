// What both hosts' consoles share: standard output goes through the C runtime's stdio.
#include "host_console.h"

#include <cerrno>
#include <cstdio>

namespace signupkit {

HostError flush_standard_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // The errno of the write that failed, here or in an earlier call; a failure that left none
    // is an I/O error all the same, never a success.
    return host_error_from_errno(errno ? errno : EIO);
}

} // namespace signupkit
