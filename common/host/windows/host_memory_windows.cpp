#include "host_memory.h"

#include <windows.h>

namespace signupkit {

HostError allocate_pages(std::size_t bytes, void*& memory) {
    // Committed pages come zero-filled; large pages need a privilege operators rarely hold.
    memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return memory ? 0 : static_cast<HostError>(GetLastError());
}

void free_pages(void* memory, std::size_t) {
    VirtualFree(memory, 0, MEM_RELEASE);
}

} // namespace signupkit
