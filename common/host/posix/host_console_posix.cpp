#include "host_console.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace signupkit {

char** program_arguments(int, char** argv) {
    return argv;
}

void prepare_standard_streams() {
    // POSIX streams never translate. A standard stream closed at the start would be given to
    // the first file the run opens, and console output would land in that file: hold each
    // closed one with /dev/null opened read-only, so that writing to it still fails (EBADF)
    // as on the closed stream.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0 && null != stream) {
            dup2(null, stream);
            close(null);
        }
    }
}

void keep_running_when_writes_fail() {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    std::signal(SIGPIPE, SIG_IGN); // the write fails with EPIPE instead
}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO);
}

bool output_reader_gone(int error) {
    return error == EPIPE;
}

std::string help_for_this_host(std::string_view help) {
    return std::string(help);
}

} // namespace signupkit
