// What both hosts' random sources share: the loop that fills a whole block.
#include "host_random.h"

#include <cerrno>

namespace signupkit {

HostError fill_random(RandomFill source, void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        std::size_t filled = 0;
        HostError error = source(bytes + got, length - got, filled);
        if (error && host_error_is_interruption(error))
            continue;
        if (error)
            return error;
        if (filled == 0)
            return host_error_from_errno(EIO);
        got += filled;
    }
    return 0;
}

} // namespace signupkit
