// Scratch files on Windows: a new file in %TEMP% opened with FILE_FLAG_DELETE_ON_CLOSE, which
// the system removes when the last handle closes, however the run ends.

#include "temp_file.h"

#include "stop.h"

#include <windows.h>

namespace signupkit {

TempFile TempFile::create(std::string_view owner) {
    char directory[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof directory, directory);
    if (length == 0 || length > MAX_PATH)
        throw_host_error(static_cast<int>(GetLastError()), owner, "%TEMP%");
    std::string shown(directory, length);
    if (shown.size() > 3 && shown.back() == '\\')
        shown.pop_back();
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(directory, "sup", 0, name) == 0)
        throw_host_error(static_cast<int>(GetLastError()), owner, shown);
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileA(name); // GetTempFileName made it
        throw_host_error(static_cast<int>(error), owner, shown);
    }
    return TempFile(reinterpret_cast<FileHandle>(handle), std::string(owner), std::move(shown));
}

} // namespace signupkit
