#pragma once
// Big tables straight from the system's page allocator, and the limits the host sets on a
// process's memory. One source per host.

#include "host_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace signupkit {

/// Sets `memory` to `bytes` (more than 0) of zero-filled memory, asked to be backed by huge
/// pages where the host has them; gives why not when the memory is not there (then `memory` is
/// nullptr).
HostError allocate_pages(std::size_t bytes, void*& memory);
/// Gives back what allocate_pages(bytes) gave.
void free_pages(void* memory, std::size_t bytes);

/// What the host lets this process map and hold, as far as it says.
struct MemoryLimits {
    /// The soft address-space limit (RLIMIT_AS); nothing when unlimited.
    std::optional<std::uint64_t> address_space;
    /// The address space the process has mapped now (code, libraries, heap, stack).
    std::uint64_t address_space_in_use = 0;
    /// The tightest memory limit of the process's control group and its ancestors (cgroup v2
    /// memory.max, v1 memory.limit_in_bytes; on Windows the job's memory limit); nothing when
    /// none is set or none can be read.
    std::optional<std::uint64_t> group;
};
MemoryLimits memory_limits();

/// The cgroup memory limit, from the text of /proc/self/cgroup: for a v2 line ("0::/path")
/// the least memory.max of the group and its ancestors under /sys/fs/cgroup, for a v1 line
/// naming the memory controller memory.limit_in_bytes under /sys/fs/cgroup/memory. `read`
/// gives a file's text, nothing when it cannot be read. "max", unreadable files and values
/// of 2^62 or more (v1's way of saying none) are no limit. Kept apart from the reads for
/// the tests.
std::optional<std::uint64_t>
cgroup_memory_limit(std::string_view cgroups,
                    const std::function<std::optional<std::string>(const std::string&)>& read);

} // namespace signupkit
