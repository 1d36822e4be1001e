#include "file_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace signupkit {

LockOutcome lock_file(int fd, LockKind kind, const std::function<void()>& before_waiting) {
    // Open-file-description locks: a classic POSIX lock would be dropped by closing any other
    // descriptor of the same file in this process (a letter body that is a link to a report).
    struct flock lock {};
    lock.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file, past its end too
    auto outcome_of = [](int error) {
        return error == ENOLCK || error == EOPNOTSUPP ? LockOutcome::Unsupported
                                                      : LockOutcome::Failed;
    };
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return LockOutcome::Taken;
    if (errno != EAGAIN && errno != EACCES)
        return outcome_of(errno);
    before_waiting();
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR)
            return outcome_of(errno);
    return LockOutcome::Waited;
}

} // namespace signupkit
