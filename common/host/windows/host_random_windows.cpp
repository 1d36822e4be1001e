#include "host_random.h"

#include <cerrno>
#include <climits>
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

namespace signupkit {

HostError system_random(void* buffer, std::size_t length, std::size_t& filled) {
    ULONG count = length > ULONG_MAX / 2 ? ULONG_MAX / 2 : static_cast<ULONG>(length);
    NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), count,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    filled = status < 0 ? 0 : count;
    // Its status is no system error code: the failure is reported as the C runtime's EIO.
    return status < 0 ? host_error_from_errno(EIO) : 0;
}

} // namespace signupkit
