#pragma once
// The exit codes of sysexits.h, which not every host's C library has.

namespace signupkit {

inline constexpr int exit_usage = 64;    ///< EX_USAGE: the command line was wrong
inline constexpr int exit_data = 65;     ///< EX_DATAERR
inline constexpr int exit_no_input = 66; ///< EX_NOINPUT
inline constexpr int exit_software = 70; ///< EX_SOFTWARE
inline constexpr int exit_os_error = 71; ///< EX_OSERR: the system refused a resource (memory)
inline constexpr int exit_io = 74;       ///< EX_IOERR
inline constexpr int exit_no_perm = 77;  ///< EX_NOPERM

} // namespace signupkit
