#include "host_file.h"
#include "stop.h"

#include <cerrno>
#include <fcntl.h>

namespace signupkit::system_files {

LockResult lock_file(FileHandle handle, LockKind kind, bool wait, HostError& error) {
    // Open-file-description locks: a classic POSIX lock would be dropped by closing any other
    // descriptor of the same file in this process (a letter body that is a link to a report).
    struct flock lock {};
    lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file, past its end too
    int fd = static_cast<int>(handle);
    error = 0;
    int result;
    while ((result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) != 0 && errno == EINTR)
        take_stop_request(); // Ctrl-C ends a wait for another run
    if (result == 0)
        return LockResult::Taken;
    error = errno;
    if (!wait && (error == EAGAIN || error == EACCES))
        return LockResult::Busy;
    // EINVAL: a kernel older than the open-file-description locks (Linux 3.15).
    if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL)
        return LockResult::Unsupported;
    return LockResult::Failed;
}

} // namespace signupkit::system_files
