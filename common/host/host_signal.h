#pragma once
// Stop requests from outside: SIGINT, SIGTERM and SIGHUP on POSIX, Ctrl-C and Ctrl-Break on
// Windows. One source per host.

namespace signupkit {

/// From now on a stop request from outside only sets a flag, which the run polls (see
/// stop_requested()). A signal that was ignored at the start (nohup, a background job) stays
/// ignored. A second request of the same signal, while the first is being taken, ends the
/// process at once by the system's default action.
void catch_stop_requests();
/// The request received since catch_stop_requests(): its signal number (on Windows the console
/// event plus one), or 0 for none. Safe to call at any time from the run's own thread.
int stop_requested();
/// Ends the process as the request `request` (from stop_requested()) would have ended it by
/// the system's default: death by that signal on POSIX, exit code STATUS_CONTROL_C_EXIT on
/// Windows. Called once every file is flushed and closed and standard output is flushed.
[[noreturn]] void end_as_requested(int request);
/// Windows only: the console's handler (it runs on a thread of its own). True when `event` is
/// Ctrl-C or Ctrl-Break and is taken as the stop request; false for another event (closing the
/// console, logging off) or a second request, which the system's default then ends.
bool take_console_event(unsigned long event);

} // namespace signupkit
