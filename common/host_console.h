#pragma once
// The console: standard streams and whether standard output is a terminal. One source per host.

namespace signupkit {

/// Makes the standard streams carry bytes as they are (no CR LF or Ctrl-Z translation); called
/// before the first byte is written.
void prepare_standard_streams();
/// Makes a write past the file size limit (`ulimit -f`) fail with "Disk full" instead of
/// ending the process, so that the stop flushes and reports like any other; called at the start.
void keep_running_past_file_size_limit();
/// Makes a write to standard output that nobody reads any more (a closed pipe) fail like any
/// other write instead of ending the process, so that a run can finish its files first.
void keep_running_when_stdout_is_unread();
/// True when standard output is a terminal (a console window on Windows), not a file or pipe.
bool stdout_is_terminal();

} // namespace signupkit
