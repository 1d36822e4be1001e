#include "host_memory.h"

#include <cerrno>
#include <sys/mman.h>

namespace signupkit {

HostError allocate_pages(std::size_t bytes, void*& memory) {
    memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        memory = nullptr;
        return errno;
    }
    // Filling and freeing huge pages costs a few page faults rather than one per 4 KiB; a
    // hint, without huge pages it still works.
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return 0;
}

void free_pages(void* memory, std::size_t bytes) {
    ::munmap(memory, bytes);
}

} // namespace signupkit
