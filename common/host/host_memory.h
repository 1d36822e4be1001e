#pragma once
// Big tables straight from the system's page allocator. One source per host.

#include "host_error.h"

#include <cstddef>

namespace signupkit {

/// Sets `memory` to `bytes` (more than 0) of zero-filled memory, asked to be backed by huge
/// pages where the host has them; gives why not when the memory is not there (then `memory` is
/// nullptr).
HostError allocate_pages(std::size_t bytes, void*& memory);
/// Gives back what allocate_pages(bytes) gave.
void free_pages(void* memory, std::size_t bytes);

} // namespace signupkit
