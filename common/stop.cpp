#include "stop.h"

#include <cerrno>
#include <cstring>
#include <sysexits.h>

namespace signupkit {

namespace {
struct StopEntry {
    StopKind kind;
    std::string_view message;
    int exit_code;
};

constexpr StopEntry stop_table[] = {
    {StopKind::PathNotFound, "Path not found", EX_NOINPUT},
    {StopKind::FileNotFound, "File not found", EX_NOINPUT},
    {StopKind::FileAlreadyOpen, "File already open", EX_SOFTWARE},
    {StopKind::InputPastEnd, "Input past end of file", EX_DATAERR},
    {StopKind::BadRecordNumber, "Bad record number", EX_SOFTWARE},
    {StopKind::DiskFull, "Disk full", EX_IOERR},
    {StopKind::PermissionDenied, "Permission denied", EX_NOPERM},
    {StopKind::PathFileAccessError, "Path/File access error", EX_IOERR},
};

const StopEntry& entry(StopKind kind) {
    for (const auto& e : stop_table)
        if (e.kind == kind)
            return e;
    return stop_table[0];
}
} // namespace

std::string_view stop_message(StopKind kind) {
    return entry(kind).message;
}

int stop_exit_code(StopKind kind) {
    return entry(kind).exit_code;
}

StopKind stop_kind_for_errno(int error) {
    switch (error) {
    case ENOENT:
        return StopKind::FileNotFound;
    case ENOTDIR:
        return StopKind::PathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return StopKind::DiskFull;
    case EACCES:
    case EPERM:
    case EBADF: // an operation the granted access does not allow
        return StopKind::PermissionDenied;
    default: // EISDIR, EROFS, EIO, ELOOP, ...
        return StopKind::PathFileAccessError;
    }
}

void throw_errno(int error, std::string_view name, std::string_view host_path) {
    std::string detail(host_path);
    if (!detail.empty())
        detail += ": ";
    detail += std::strerror(error);
    throw Stop{stop_kind_for_errno(error), std::string(name), std::move(detail)};
}

} // namespace signupkit
