#include "host_console.h"

#include "host_text_windows.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

// The C runtime's (msvcrt.dll) wide counterpart of the argv it gives main; no header declares it.
struct StartupInfo {
    int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              StartupInfo* startup);

namespace signupkit {

char** program_arguments(int argc, char** argv) {
    // The C runtime's own split of the wide command line, by the rules that made argv.
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || !wide || count != argc)
        return argv;
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < count; ++i)
        texts.push_back(narrow(wide[i]));
    pointers.clear();
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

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

void keep_running_when_writes_fail() {} // such writes just fail here

bool stdout_is_terminal() {
    // A console answers GetConsoleMode; a file, a pipe or the NUL device does not (_isatty
    // would count NUL, a character device, as a terminal).
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool output_reader_gone(int error) {
    // Windows says ERROR_NO_DATA ("the pipe is being closed"), Wine ERROR_PIPE_NOT_CONNECTED;
    // the C runtime turns either into EINVAL.
    DWORD system_error = GetLastError();
    return error == EPIPE || system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE ||
           system_error == ERROR_PIPE_NOT_CONNECTED;
}

std::string help_for_this_host(std::string_view help) {
    std::string text(help);
    for (std::size_t at; (at = text.find("$BBS_DRIVE_C/hostsys")) != std::string::npos;)
        text.replace(at, 20, "%BBS_DRIVE_C%\\hostsys");
    // "See NAME(1)." or "See NAME(7).": the page's HTML file.
    std::size_t see = text.rfind("See ");
    std::size_t open = see == std::string::npos ? see : text.find('(', see);
    if (open != std::string::npos && text.compare(open + 2, 2, ").") == 0)
        text.replace(see, open + 4 - see,
                     "See man\\" + text.substr(see + 4, open - see - 4) + ".html.");
    return text;
}

} // namespace signupkit
