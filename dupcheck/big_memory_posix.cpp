// Big arrays on POSIX hosts: anonymous mappings, asked to be backed by huge pages.

#include "big_array.h"

#include <sys/mman.h>

namespace signupkit {

void* big_allocate(std::size_t bytes) noexcept {
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    ::madvise(memory, bytes, MADV_HUGEPAGE); // a hint: without huge pages it still works
#endif
    return memory;
}

void big_release(void* memory, std::size_t bytes) noexcept {
    ::munmap(memory, bytes);
}

} // namespace signupkit
