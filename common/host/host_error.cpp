// What errno values mean, the same table on both hosts (the C runtime of Windows gives them
// too), and the file module's refusals.
#include "host_error.h"

#include "host_file_rules.h"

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

StopKind stop_kind_for_host_error(HostError error) {
    return is_refusal(error) ? refusal_stop_kind(static_cast<FileRefusal>(error))
                             : stop_kind_for_system_error(error);
}

std::string host_error_text(HostError error) {
    return is_refusal(error) ? std::string(refusal_text(static_cast<FileRefusal>(error)))
                             : system_error_text(error);
}

} // namespace signupkit
