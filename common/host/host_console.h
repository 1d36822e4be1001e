#pragma once
// The console: the command line, standard streams and whether standard output is a terminal.
// One source per host.

#include "host_error.h"

#include <string>
#include <string_view>

namespace signupkit {

/// The program's arguments, argv[0] to argv[argc - 1], as UTF-8 (file names are UTF-8 in the
/// programs); they live until the program ends. POSIX gives `argv` itself; Windows parses the
/// wide command line, since its `argv` is in the ANSI code page and loses what that cannot hold.
char** program_arguments(int argc, char** argv);
/// Makes the standard streams carry bytes as they are (no CR LF or Ctrl-Z translation); called
/// before the first byte is written.
void prepare_standard_streams();
/// Makes a write that the system refuses fail like any other instead of ending the process:
/// past the file size limit (`ulimit -f`: "Disk full") or into a pipe nobody reads any more
/// (`indexfeed | head`), so that the run finishes its files and the stop reports; at the start.
void keep_running_when_writes_fail();
/// Writes `text` to standard output (through stdio): 0 when the stream took all of it, else why
/// not (a full disk, a pipe nobody reads).
HostError write_standard_output(std::string_view text);
/// Flushes what the program wrote to standard output (through stdio): 0 when all of it went
/// out, else why not (a full disk, a pipe nobody reads).
HostError flush_standard_output();
/// True when `error`, from the two calls above, says that the program reading standard output
/// has gone away (a broken pipe): EPIPE of the C runtime, on every host.
bool host_error_is_broken_pipe(HostError error);
/// The help text as this host's readers need it. POSIX: as it is. Windows: the manual pages are
/// the HTML files of the zip's man folder ("See welcomer(1)." reads "See man\welcomer.html.")
/// and a variable is written %NAME% ("$BBS_DRIVE_C/hostsys" reads "%BBS_DRIVE_C%\hostsys").
std::string help_for_this_host(std::string_view help);
/// For the host sources: true when a write to standard output that failed with the C runtime's
/// `error` failed because the program reading it has gone away (a broken pipe): EPIPE on
/// POSIX; on Windows also the system's own error for it, which its C runtime reports as EINVAL.
/// Called at once after the failed write, before any other system call.
bool output_reader_gone(int error);
/// True when standard output is a terminal (a console window on Windows), not a file or pipe.
bool stdout_is_terminal();

} // namespace signupkit
