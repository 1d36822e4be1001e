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

std::optional<std::uint64_t>
cgroup_memory_limit(std::string_view,
                    const std::function<std::optional<std::string>(const std::string&)>&) {
    return std::nullopt; // no control groups here: the job's limit stands in for them
}

MemoryLimits memory_limits() {
    // No address-space limit on Windows; a job object may cap the process's committed memory
    // or the job's as a whole.
    MemoryLimits limits;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                  nullptr)) {
        DWORD flags = job.BasicLimitInformation.LimitFlags;
        auto tighten = [&](std::uint64_t limit) {
            if (!limits.group || limit < *limits.group)
                limits.group = limit;
        };
        if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
            tighten(job.ProcessMemoryLimit);
        if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
            tighten(job.JobMemoryLimit);
    }
    return limits;
}

} // namespace signupkit
