#include "host_console.h"

#include <unistd.h>

namespace signupkit {

void prepare_standard_streams() {} // POSIX streams never translate

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO);
}

} // namespace signupkit
