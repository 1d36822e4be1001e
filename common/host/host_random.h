#pragma once
// The system's secure random source. One source per host.

#include "host_error.h"

#include <cstddef>

namespace signupkit {

/// Fills up to `length` bytes of `buffer` from the secure random source (getrandom(2) on POSIX,
/// the system's preferred generator on Windows): `filled` is the count given, possibly short;
/// gives the error of a failed call (then `filled` is 0).
HostError system_random(void* buffer, std::size_t length, std::size_t& filled);

/// A random source with the contract of system_random (tests give their own).
using RandomFill = HostError (*)(void* buffer, std::size_t length, std::size_t& filled);

/// Fills all `length` bytes of `buffer` from `source`, asking again after a short fill or an
/// interrupted call (EINTR). Gives the error of any other failure, or EIO for a source that
/// gives nothing (which would otherwise be asked for ever); 0 when all are filled.
HostError fill_random(RandomFill source, void* buffer, std::size_t length);

} // namespace signupkit
