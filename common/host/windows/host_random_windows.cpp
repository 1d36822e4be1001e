#include "host_random.h"

#include <cerrno>
#include <climits>
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

namespace signupkit {

ssize_t system_random(void* buffer, std::size_t length, unsigned) {
    ULONG count = length > ULONG_MAX / 2 ? ULONG_MAX / 2 : static_cast<ULONG>(length);
    NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), count,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

} // namespace signupkit
