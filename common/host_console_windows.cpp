#include "host_console.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace signupkit {

void prepare_standard_streams() {
    // The C runtime opens them in text mode, which would turn LF into CR LF and stop reading at
    // a Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // It also buffers standard error in full when that is a file or a pipe: a run's notes (that
    // it waits for another run, above all) would show only at its end.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void keep_running_past_file_size_limit() {} // no such limit here

void keep_running_when_stdout_is_unread() {} // a write to a closed pipe just fails here

bool stdout_is_terminal() {
    // A console answers GetConsoleMode; a file, a pipe or the NUL device does not (_isatty
    // would count NUL, a character device, as a terminal).
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace signupkit
