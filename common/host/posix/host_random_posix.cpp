#include "host_random.h"

#include <sys/random.h>

namespace signupkit {

ssize_t system_random(void* buffer, std::size_t length, unsigned flags) {
    return ::getrandom(buffer, length, flags);
}

} // namespace signupkit
