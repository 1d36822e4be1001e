/*
 * Maps and unmaps page memory straight from the kernel, and gathers the limits that bound how much
 * a process may take. The limits come from the resource limit, the process's own statm and its
 * cgroup lines. The cgroup walk takes its file reader as a parameter, so it touches no file
 * itself; a source that cannot be read or parsed adds no limit.
 */
#include "host_memory.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace signupkit {

HostError allocate_pages(std::size_t bytes, void*& memory) {
    memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        // MAP_FAILED is not null, so it is turned into null here for callers that test the
        // pointer.
        memory = nullptr;
        return errno;
    }
    // Filling and freeing huge pages costs a few page faults rather than one per 4 KiB; a
    // hint, without huge pages it still works.
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return 0;
}

// `bytes` must be the size given to allocate_pages: a smaller one would leave the tail mapped.
void free_pages(void* memory, std::size_t bytes) {
    ::munmap(memory, bytes);
}

namespace {

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A limit file's value: decimal digits and a line end; "max" and anything else is none.
std::optional<std::uint64_t> limit_value(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9'; ++digits) {
        // Checked before multiplying, so the product cannot wrap: at most 461168601842738790 goes
        // on, giving at most 4611686018427387909. That can still pass 2^62, hence the second check
        // below.
        if (value > (std::uint64_t{1} << 62) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>((*text)[digits] - '0');
    }
    // A huge figure counts as no limit: version 1 groups without one show a number near 2^63.
    if (digits == 0 || value >= (std::uint64_t{1} << 62))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint64_t>
cgroup_memory_limit(std::string_view cgroups,
                    const std::function<std::optional<std::string>(const std::string&)>& read) {
    std::optional<std::uint64_t> least;
    auto tighten = [&](std::optional<std::uint64_t> limit) {
        if (limit && (!least || *limit < *least))
            least = limit;
    };
    // Each line: hierarchy number, controllers (comma-separated; empty for v2), the path.
    while (!cgroups.empty()) {
        std::size_t end = cgroups.find('\n');
        std::string_view line = cgroups.substr(0, end);
        cgroups.remove_prefix(end == std::string_view::npos ? cgroups.size() : end + 1);
        std::size_t first = line.find(':');
        // A missing first colon carries npos on into `second`, so one test drops both kinds of
        // malformed line.
        std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        // The path is appended to a fixed root below, so one that climbs with "/.." is skipped.
        // The leading slash also guarantees that the walk up finds a slash each time and ends.
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos)
            continue;
        std::string root, file;
        if (controllers.empty()) {
            root = "/sys/fs/cgroup";
            file = "/memory.max";
        } else {
            bool memory = false;
            // Whole names are compared: "cpu,memory" matches, "memory2" does not. The last name
            // sets `at` past the size, which ends the loop.
            for (std::size_t at = 0; at <= controllers.size();) {
                std::size_t comma = controllers.find(',', at);
                if (comma == std::string_view::npos)
                    comma = controllers.size();
                memory = memory || controllers.substr(at, comma - at) == "memory";
                at = comma + 1;
            }
            if (!memory)
                continue;
            root = "/sys/fs/cgroup/memory";
            file = "/memory.limit_in_bytes";
        }
        // The group and each of its ancestors may set a limit; the tightest holds.
        for (;;) {
            // For "/a/b" in version 2 this reads /sys/fs/cgroup/a/b/memory.max, then
            // /a/memory.max, then /memory.max under the same root.
            tighten(limit_value(read(root + (path == "/" ? "" : path) + file)));
            if (path == "/")
                break;
            std::size_t slash = path.rfind('/');
            path = slash == 0 ? "/" : path.substr(0, slash);
        }
    }
    return least;
}

MemoryLimits memory_limits() {
    MemoryLimits limits;
    struct rlimit address_space {};
    if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY)
        limits.address_space = static_cast<std::uint64_t>(address_space.rlim_cur);
    // The first figure of statm is the mapped size in pages.
    if (std::optional<std::string> statm = read_text("/proc/self/statm")) {
        long page = ::sysconf(_SC_PAGESIZE);
        std::uint64_t pages = 0;
        for (char c : *statm) {
            if (c < '0' || c > '9')
                break;
            pages = pages * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // 25000 pages of 4096 bytes give 102400000 bytes.
        limits.address_space_in_use = pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
    }
    if (std::optional<std::string> cgroups = read_text("/proc/self/cgroup"))
        limits.group = cgroup_memory_limit(*cgroups, read_text);
    return limits;
}

} // namespace signupkit
