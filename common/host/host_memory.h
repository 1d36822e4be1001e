#pragma once
// Big tables straight from the system's page allocator. One source per host.

#include <cstddef>

namespace signupkit {

/// `bytes` (more than 0) of zero-filled memory, asked to be backed by huge pages where the host
/// has them; nullptr when the memory is not there.
void* allocate_pages(std::size_t bytes);
/// Gives back what allocate_pages(bytes) gave.
void free_pages(void* memory, std::size_t bytes);

} // namespace signupkit
