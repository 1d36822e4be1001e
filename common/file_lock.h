#pragma once
// The one operating-system lock call. Everything else about locking (which files, which kind,
// what is said on standard error) lies in open_file.cpp and knows nothing of the host.

#include <functional>

namespace signupkit {

enum class LockKind {
    Shared,    ///< a file the run only reads: other readers may hold it too
    Exclusive, ///< a file the run writes or appends: nobody else may hold it
};

enum class LockOutcome {
    Taken,       ///< at once
    Waited,      ///< after another holder let go
    Unsupported, ///< the file system has no locks: go on unlocked
    Failed,      ///< errno says why
};

/// Locks the whole of the open file `fd` (any length it grows to) for as long as this open of
/// it lasts: the lock belongs to the open file, not to the process, and goes with its last
/// close or with the process. Two opens of one file conflict even inside one process. When
/// another holder is in the way, calls `before_waiting` once and then waits for it.
LockOutcome lock_file(int fd, LockKind kind, const std::function<void()>& before_waiting);

} // namespace signupkit
