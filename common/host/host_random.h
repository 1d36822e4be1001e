#pragma once
// The system's secure random source. One source per host.

#include <cstddef>
#include <sys/types.h>

namespace signupkit {

/// Fills up to `length` bytes of `buffer` from the secure random source, with the contract of
/// getrandom(2): the count filled (possibly short), or -1 with errno set. `flags` is passed to
/// getrandom on POSIX and unused elsewhere.
ssize_t system_random(void* buffer, std::size_t length, unsigned flags);

/// A random source with the contract of system_random (tests give their own).
using RandomFill = ssize_t (*)(void* buffer, std::size_t length, unsigned flags);

/// Fills all `length` bytes of `buffer` from `source`, asking again after a short fill or an
/// interrupted call (EINTR). Any other failure, or a source that gives nothing (which would
/// otherwise be asked for ever), stops the run: the file layer's message for its errno (EIO
/// for nothing), under the name "getrandom".
void fill_random(RandomFill source, void* buffer, std::size_t length);

} // namespace signupkit
