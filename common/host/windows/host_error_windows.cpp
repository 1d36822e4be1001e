/*
 * Carries two families of error numbers in one HostError: system codes as they are, and C runtime
 * errno values marked with an extra bit. Both the stop kind and the message text test that bit
 * first, then ask either the errno functions or the Windows table and message service.
 */
#include "host_error.h"

#include "host_text_windows.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

namespace signupkit {

namespace {
/// The bit that marks an error code as the application's own, not the system's.
constexpr HostError c_runtime_bit = 1 << 29;
/// Not in every SDK's headers.
constexpr DWORD disk_quota_exceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED

bool is_c_runtime(HostError error) {
    return (error & c_runtime_bit) != 0;
}

// One row of the table below: a system code and the stop it is reported as.
struct SystemStop {
    DWORD error;
    StopKind kind;
};

constexpr SystemStop system_stops[] = {
    {ERROR_FILE_NOT_FOUND, StopKind::FileNotFound},
    {ERROR_PATH_NOT_FOUND, StopKind::PathNotFound},
    {ERROR_INVALID_DRIVE, StopKind::PathNotFound},
    {ERROR_BAD_NETPATH, StopKind::PathNotFound},
    {ERROR_BAD_NET_NAME, StopKind::PathNotFound},
    {ERROR_INVALID_NAME, StopKind::PathNotFound},
    {ERROR_BAD_PATHNAME, StopKind::PathNotFound},
    {ERROR_DIRECTORY, StopKind::PathNotFound},
    {ERROR_DISK_FULL, StopKind::DiskFull},
    {ERROR_HANDLE_DISK_FULL, StopKind::DiskFull},
    {disk_quota_exceeded, StopKind::DiskFull},
    {ERROR_FILE_TOO_LARGE, StopKind::DiskFull},
    {ERROR_ACCESS_DENIED, StopKind::PermissionDenied},
    {ERROR_SHARING_VIOLATION, StopKind::PermissionDenied},
    {ERROR_LOCK_VIOLATION, StopKind::PermissionDenied},
    {ERROR_INVALID_HANDLE,
     StopKind::PermissionDenied}, // an operation the granted access does not allow
    {ERROR_PRIVILEGE_NOT_HELD, StopKind::PermissionDenied},
};
} // namespace

// The mark keeps equal numbers apart: EINTR is 4 and becomes 0x20000004, while a bare 4 is
// ERROR_TOO_MANY_OPEN_FILES. Zero stays unmarked, so it still means success.
HostError host_error_from_errno(int error) {
    return error ? c_runtime_bit | error : 0;
}

bool host_error_is_interruption(HostError error) {
    return error == host_error_from_errno(EINTR);
}

StopKind stop_kind_for_system_error(HostError error) {
    // The mark must come off before the lookup, as no errno value contains it.
    if (is_c_runtime(error))
        return stop_kind_for_errno(error & ~c_runtime_bit);
    for (const SystemStop& row : system_stops)
        if (row.error == static_cast<DWORD>(error))
            return row.kind;
    return StopKind::PathFileAccessError; // a directory, a write-protected medium, a device error,
                                          // ...
}

std::string system_error_text(HostError error) {
    if (is_c_runtime(error))
        return std::strerror(error & ~c_runtime_bit);
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast of a pointer to the pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, since
    // no arguments are passed for them.
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length && text)
        message = narrow({text, length});
    // Freed only after narrow has made its own string; when no message was found the pointer is
    // still null, which LocalFree accepts.
    LocalFree(text);
    // The system's sentences end in ".\r\n"; the detail goes inside parentheses.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    // Covers codes without a message and texts that were trimmed to nothing: 1295 would read
    // "system error 1295".
    if (message.empty())
        message = "system error " + std::to_string(error);
    return message;
}

} // namespace signupkit
