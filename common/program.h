#pragma once
// The one entry point of every program: command line, the run, and how a stop ends it.

#include "options.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace signupkit {

class Run;

struct ProgramInfo {
    std::string_view name; ///< "answerlist2"
    std::string_view help; ///< what --help prints: what the program reads and writes
    OptionTable options{}; ///< the options and operands it takes; none by default
};

/// A usage error found before any file is opened (a bad environment variable): printed as
/// "PROGRAM: MESSAGE", exit 64.
struct UsageError {
    std::string message;
};

/// Takes the program's own options, read by read_options against its OptionTable; gives the
/// usage error when they do not go together.
using OptionParser = std::function<std::optional<OptionError>(const CommandLine&)>;

/// The command line. --help or --version alone prints the help or "PROGRAM (signupkit)
/// VERSION" and opens no file; other arguments are read against `info.options` and go to
/// `parse_options`. A usage error is printed as "PROGRAM: TEXT (try --help)". Gives the exit code
/// when the command line ends the program (0 after --help and
/// --version, 64 on a usage error), nothing when the run is to follow.
std::optional<int> read_command_line(int argc, char** argv, const ProgramInfo& info,
                                     const OptionParser& parse_options = {});

/// The run: runs `body` in a run of its own, then closes every file the run still holds. A Stop is
/// printed as one line "PROGRAM: NAME: MESSAGE (detail)" on standard error after every open file
/// has been flushed, and ends the run with its sysexits code. A UsageError thrown before any file
/// is opened is printed as "PROGRAM: MESSAGE" and ends it with 64. A failed allocation is the stop
/// "Out of memory" (exit 71), any other standard exception "Internal error" (exit 70), printed
/// without a file name. A failing standard output is a failure too. A stop request from outside
/// (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break), taken at the next record or block, flushes the
/// same way, prints "PROGRAM: interrupted" and ends the process by that signal (on Windows with
/// STATUS_CONTROL_C_EXIT) instead of returning.
int run_body(const ProgramInfo& info, const std::function<void(Run&)>& body);

/// The entry point of a program that takes no arguments: read_command_line, then run_body.
int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Run&)>& body);

} // namespace signupkit
