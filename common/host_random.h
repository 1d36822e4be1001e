#pragma once
// The system's secure random source. One source per host.

#include <cstddef>
#include <sys/types.h>

namespace signupkit {

/// Fills up to `length` bytes of `buffer` from the secure random source, with the contract of
/// getrandom(2): the count filled (possibly short), or -1 with errno set. `flags` is passed to
/// getrandom on POSIX and unused elsewhere.
ssize_t system_random(void* buffer, std::size_t length, unsigned flags);

} // namespace signupkit
