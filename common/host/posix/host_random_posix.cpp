/*
 * Fills a buffer from getrandom in a single call; a short count or an interruption is left to the
 * caller.
 */
#include "host_random.h"

#include <cerrno>
#include <sys/random.h>

namespace signupkit {

HostError system_random(void* buffer, std::size_t length, std::size_t& filled) {
    ssize_t got = ::getrandom(buffer, length, 0);
    filled = got < 0 ? 0 : static_cast<std::size_t>(got);
    return got < 0 ? errno : 0;
}

} // namespace signupkit
