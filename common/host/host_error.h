#pragma once
// The one form in which every host call reports a failure, and what it means: the stop it
// stands for and the system's own text. The errno table and the file module's refusals are
// shared by both hosts (host_error.cpp); the Windows system codes have their table
// (host_error_windows.cpp).

#include "stop.h"

#include <string>

namespace signupkit {

/// The code of a failing host call, 0 for none: errno on POSIX; on Windows the system error
/// code, or an errno of the C runtime (the standard streams) as host_error_from_errno made it;
/// on both a negative FileRefusal (host_file_rules.h) for a name the file module refused.
using HostError = int;

/// The HostError of an errno value of the C runtime: the value itself on POSIX; on Windows the
/// value in the range that the system leaves to applications (bit 29), so that it is told apart
/// from the system's own codes.
HostError host_error_from_errno(int error);
/// True when `error` is the C runtime's EINTR: a call interrupted by a signal, to be asked again.
bool host_error_is_interruption(HostError error);

/// The stop a host error stands for, from the host's one table.
StopKind stop_kind_for_host_error(HostError error);
/// The system's own text for a host error ("No such file or directory").
std::string host_error_text(HostError error);

/// For the host sources: the stop an errno value stands for, the table both hosts share; and
/// each host's own meaning and text of its system's codes (what is not a refusal).
StopKind stop_kind_for_errno(int error);
StopKind stop_kind_for_system_error(HostError error);
std::string system_error_text(HostError error);

} // namespace signupkit
