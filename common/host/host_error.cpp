// What errno values mean, the same table on both hosts (the C runtime of Windows gives them too).
#include "host_error.h"

#include <cerrno>

namespace signupkit {

namespace {
struct ErrnoStop {
    int error;
    StopKind kind;
};

constexpr ErrnoStop errno_stops[] = {
    {ENOENT, StopKind::FileNotFound},
    {ENOTDIR, StopKind::PathNotFound},
    {ENOSPC, StopKind::DiskFull},
#ifdef EDQUOT // not in mingw's C runtime
    {EDQUOT, StopKind::DiskFull},
#endif
    {EFBIG, StopKind::DiskFull},
    {EACCES, StopKind::PermissionDenied},
    {EPERM, StopKind::PermissionDenied},
    {EBADF, StopKind::PermissionDenied}, // an operation the granted access does not allow
};
} // namespace

StopKind stop_kind_for_errno(int error) {
    for (const ErrnoStop& row : errno_stops)
        if (row.error == error)
            return row.kind;
    return StopKind::PathFileAccessError; // EISDIR, EROFS, EIO, ELOOP, ...
}

} // namespace signupkit
