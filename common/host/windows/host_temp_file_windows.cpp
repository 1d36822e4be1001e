// Scratch files on Windows: a new file in %TEMP% opened with FILE_FLAG_DELETE_ON_CLOSE, which
// the system removes when the last handle closes, however the run ends.

#include "host_temp_file.h"

#include "host_text_windows.h"

#include <windows.h>

namespace signupkit {

HostError create_temp_file(FileHandle& handle, std::string& directory) {
    // Wide characters: %TEMP% holds the user's name, which the ANSI code page may not spell.
    wchar_t wide_directory[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, wide_directory);
    if (length == 0 || length > MAX_PATH) {
        directory = "%TEMP%";
        return static_cast<HostError>(GetLastError());
    }
    directory = narrow({wide_directory, length});
    if (directory.size() > 3 && directory.back() == '\\')
        directory.pop_back();
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(wide_directory, L"sup", 0, name) == 0)
        return static_cast<HostError>(GetLastError());
    HANDLE opened = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileW(name); // GetTempFileName made it
        return static_cast<HostError>(error);
    }
    handle = reinterpret_cast<FileHandle>(opened);
    return 0;
}

} // namespace signupkit
