/*
 * Here a HostError is a plain errno value, so conversion changes nothing and the lookups take it
 * as it is.
 */
#include "host_error.h"

#include <cerrno>
#include <cstring>

namespace signupkit {

HostError host_error_from_errno(int error) {
    return error;
}

bool host_error_is_interruption(HostError error) {
    return error == EINTR;
}

StopKind stop_kind_for_system_error(HostError error) {
    return stop_kind_for_errno(error);
}

std::string system_error_text(HostError error) {
    return std::strerror(error);
}

} // namespace signupkit
