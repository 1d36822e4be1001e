#include "host_memory.h"

#include <windows.h>

namespace signupkit {

void* allocate_pages(std::size_t bytes) {
    // Committed pages come zero-filled; large pages need a privilege operators rarely hold.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_pages(void* memory, std::size_t) {
    VirtualFree(memory, 0, MEM_RELEASE);
}

} // namespace signupkit
