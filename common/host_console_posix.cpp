#include "host_console.h"

#include <csignal>
#include <unistd.h>

namespace signupkit {

void prepare_standard_streams() {} // POSIX streams never translate

void keep_running_when_stdout_is_unread() {
    std::signal(SIGPIPE, SIG_IGN); // the write fails with EPIPE instead
}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO);
}

} // namespace signupkit
