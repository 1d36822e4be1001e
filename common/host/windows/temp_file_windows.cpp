// Scratch files on Windows: a new file in %TEMP% opened with FILE_FLAG_DELETE_ON_CLOSE, which
// the system removes when the last handle closes, however the run ends.

#include "temp_file.h"

#include "host_text_windows.h"
#include "stop.h"

#include <windows.h>

namespace signupkit {

TempFile TempFile::create(std::string_view owner) {
    // Wide characters: %TEMP% holds the user's name, which the ANSI code page may not spell.
    wchar_t directory[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH)
        throw_host_error(static_cast<int>(GetLastError()), owner, "%TEMP%");
    std::string shown = narrow({directory, length});
    if (shown.size() > 3 && shown.back() == '\\')
        shown.pop_back();
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(directory, L"sup", 0, name) == 0)
        throw_host_error(static_cast<int>(GetLastError()), owner, shown);
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileW(name); // GetTempFileName made it
        throw_host_error(static_cast<int>(error), owner, shown);
    }
    return TempFile(reinterpret_cast<FileHandle>(handle), std::string(owner), std::move(shown));
}

} // namespace signupkit
