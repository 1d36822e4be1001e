#pragma once
// The one entry point of every program: command line, the run, and how a stop ends it.

#include <functional>
#include <string>
#include <string_view>

namespace signupkit {

struct ProgramInfo {
    std::string_view name; ///< "answerlist2"
    std::string_view help; ///< what --help prints: what the program reads and writes
};

/// A usage error found before any file is opened (a bad environment variable): printed as
/// "PROGRAM: MESSAGE", exit 64.
struct UsageError {
    std::string message;
};

/// Takes no arguments but --help and --version (which open no file); anything else is a usage
/// error (exit 64). Runs `body`, then closes every file. A Stop is printed as one line
/// "PROGRAM: NAME: MESSAGE (detail)" on standard error after every open file has been flushed,
/// and ends the run with its sysexits code. A failed allocation is the stop "Out of memory"
/// (exit 71), any other standard exception "Internal error" (exit 70), printed without a file
/// name. A failing standard output is a failure too.
int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void()>& body);

} // namespace signupkit
