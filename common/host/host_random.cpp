// What both hosts' random sources share: the loop that fills a whole block.
#include "host_random.h"

#include "stop.h"

#include <cerrno>

namespace signupkit {

void fill_random(RandomFill source, void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = source(bytes + got, length - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            throw_errno(n < 0 ? errno : EIO, "getrandom", "secure random source");
        }
        got += static_cast<std::size_t>(n);
    }
}

} // namespace signupkit
