// What both hosts' consoles share: standard output goes through the C runtime's stdio.
#include "host_console.h"

#include <cerrno>
#include <cstdio>

namespace signupkit {

HostError write_standard_output(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size())
        return 0;
    return host_error_from_errno(errno ? errno : EIO);
}

bool host_error_is_broken_pipe(HostError error) {
    return error == host_error_from_errno(EPIPE);
}

HostError flush_standard_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // The errno of the write that failed, here or in an earlier call; a failure that left none
    // is an I/O error all the same, never a success.
    return host_error_from_errno(errno ? errno : EIO);
}

} // namespace signupkit
