#include "host_file.h"

#include <windows.h>

namespace signupkit::system_files {

LockResult lock_file(FileHandle handle, LockKind kind, bool wait, HostError& error) {
    // Windows locks are mandatory for the bytes they cover: one byte at 2^62, where no board
    // file reaches, so that the lock keeps other runs out and never a reader of the data.
    OVERLAPPED where{};
    where.OffsetHigh = 1u << 30;
    DWORD flags = (kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                  (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    error = 0;
    // The handle is synchronous: a waiting call returns once the lock is held.
    if (LockFileEx(reinterpret_cast<HANDLE>(handle), flags, 0, 1, 0, &where))
        return LockResult::Taken;
    DWORD failure = GetLastError();
    error = static_cast<HostError>(failure);
    if (!wait && (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING))
        return LockResult::Busy;
    if (failure == ERROR_NOT_SUPPORTED || failure == ERROR_INVALID_FUNCTION)
        return LockResult::Unsupported;
    return LockResult::Failed;
}

} // namespace signupkit::system_files
