#pragma once
// The console: standard streams and whether standard output is a terminal. One source per host.

namespace signupkit {

/// Makes the standard streams carry bytes as they are (no CR LF or Ctrl-Z translation); called
/// before the first byte is written.
void prepare_standard_streams();
/// True when standard output is a terminal (a console window on Windows), not a file or pipe.
bool stdout_is_terminal();

} // namespace signupkit
