// What both hosts' consoles share: standard output goes through the C runtime's stdio.
#include "host_console.h"

#include <cerrno>
#include <cstdio>

namespace signupkit {

namespace {
/// The error of a failed write or flush of standard output, taken at once: a reader that has
/// gone is EPIPE on every host; a failure that left no errno is an I/O error all the same,
/// never a success.
HostError stream_error(int error) {
    if (output_reader_gone(error))
        return host_error_from_errno(EPIPE);
    return host_error_from_errno(error ? error : EIO);
}
} // namespace

HostError write_standard_output(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size())
        return 0;
    return stream_error(errno);
}

bool host_error_is_broken_pipe(HostError error) {
    return error == host_error_from_errno(EPIPE);
}

HostError flush_standard_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // The errno of the write that failed, here or in an earlier call.
    return stream_error(errno);
}

} // namespace signupkit
