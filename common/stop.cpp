/*
 * Turns failures into Stop exceptions and maps each kind to its message and exit code. Both
 * lookups go through one table, so a kind's text and code stay together in a single row. Host
 * errors and outside stop requests enter here and leave as the same exception type.
 */
#include "stop.h"

#include "exit_codes.h"
#include "host_error.h"
#include "host_signal.h"

namespace signupkit {

namespace {
struct StopEntry {
    StopKind kind;
    std::string_view message;
    int exit_code;
};

// Rows are found by kind, not by position, so their order need not follow the enum; the first row
// also serves any kind without a row.
constexpr StopEntry stop_table[] = {
    {StopKind::PathNotFound, "Path not found", exit_no_input},
    {StopKind::FileNotFound, "File not found", exit_no_input},
    {StopKind::FileAlreadyOpen, "File already open", exit_software},
    {StopKind::InputPastEnd, "Input past end of file", exit_data},
    {StopKind::BadRecordNumber, "Bad record number", exit_software},
    {StopKind::DiskFull, "Disk full", exit_io},
    {StopKind::PermissionDenied, "Permission denied", exit_no_perm},
    {StopKind::PathFileAccessError, "Path/File access error", exit_io},
    {StopKind::OutOfMemory, "Out of memory", exit_os_error},
    {StopKind::InternalError, "Internal error", exit_software},
    // Not an exit code in practice: the run ends by the signal that asked it to stop.
    {StopKind::Interrupted, "interrupted", exit_software},
};

const StopEntry& entry(StopKind kind) {
    for (const auto& e : stop_table)
        if (e.kind == kind)
            return e;
    return stop_table[0];
}
} // namespace

void take_stop_request() {
    // Name and detail stay empty because no file is at fault.
    if (stop_requested() != 0)
        throw Stop{StopKind::Interrupted, {}, {}};
}

std::string_view stop_message(StopKind kind) {
    return entry(kind).message;
}

int stop_exit_code(StopKind kind) {
    return entry(kind).exit_code;
}

void throw_host_error(int error, std::string_view name, std::string_view host_path) {
    std::string detail(host_path);
    // The separator is added only after a path, so without one the detail does not begin with a
    // colon.
    if (!detail.empty())
        detail += ": ";
    detail += host_error_text(error);
    throw Stop{stop_kind_for_host_error(error), std::string(name), std::move(detail)};
}

} // namespace signupkit
