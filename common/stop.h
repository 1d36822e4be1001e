#pragma once
// A run that stops: one exception type, caught in one place (run_program).

#include <string>
#include <string_view>

namespace signupkit {

enum class StopKind {
    PathNotFound,
    FileNotFound,
    FileAlreadyOpen,
    InputPastEnd,
    BadRecordNumber,
    DiskFull,
    PermissionDenied,
    PathFileAccessError,
    OutOfMemory,   ///< an allocation failed (std::bad_alloc)
    InternalError, ///< any other standard exception: a fault of the program
    Interrupted,   ///< a stop request from outside (SIGINT, SIGTERM, SIGHUP; Ctrl-C)
};

/// A failing file operation, or a failure of the run itself (then `name` is empty). `name` is the file as the program spells it ("c:\hostsys\bbssup.txt");
/// `detail` is the host path and the system's reason, when there is one.
struct Stop {
    StopKind kind;
    std::string name;
    std::string detail;
};

/// Throws the stop "interrupted" when a stop request from outside has come (see
/// host_signal.h). Polled where a run starts its next record or block, and while it waits for a
/// lock.
void take_stop_request();

/// The message of a stop, exactly as the board's tools printed it ("Path not found").
std::string_view stop_message(StopKind kind);
/// The sysexits.h code of a stop.
int stop_exit_code(StopKind kind);
/// Throws the stop for a failing host call (a HostError: errno on POSIX, the system error code
/// on Windows), with the host path and the system's text as the detail (the text alone when
/// `host_path` is empty).
[[noreturn]] void throw_host_error(int error, std::string_view name, std::string_view host_path);

} // namespace signupkit
