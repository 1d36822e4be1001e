#include "host_file.h"
#include "stop.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>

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
    // A wait is a try every 10 ms, not F_OFD_SETLKW: a Ctrl-C that came just before a blocking
    // call would leave that call waiting for the other run, with nothing to wake it. Linux
    // grants waiters in no order either way.
    for (;;) {
        if (wait)
            take_stop_request(); // Ctrl-C ends a wait for another run
        result = fcntl(fd, F_OFD_SETLK, &lock);
        if (result == 0)
            break;
        if (errno == EINTR)
            continue;
        if (!wait || (errno != EAGAIN && errno != EACCES))
            break;
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr); // a signal cuts it short, which is what a stop wants
    }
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
