#include "host_path.h"

#include "dos_name.h"
#include "host_text_windows.h"

#include <cstdlib>

namespace signupkit {

namespace {
std::string join(const std::string& directory, std::string_view name) {
    if (directory.empty())
        return std::string(name);
    std::string path = directory;
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += name;
    return path;
}

/// 0 when `path` is a folder, else why not: ERROR_DIRECTORY ("The directory name is invalid")
/// for a file there, ERROR_PATH_NOT_FOUND when nothing is.
DWORD directory_error(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ERROR_PATH_NOT_FOUND;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ERROR_DIRECTORY;
}

/// BBS_DRIVE_C as the system holds it (wide), so that any path Windows accepts works.
std::string drive_c() {
    const wchar_t* drive = _wgetenv(L"BBS_DRIVE_C");
    return drive && *drive ? narrow(drive) : std::string("C:\\");
}
} // namespace

HostError find_host_path(std::string_view dos_name, std::string& path) {
    // The file system ignores letter case itself: no directory is listed.
    DosName name = split_dos_name(dos_name);
    std::string directory;
    if (name.on_drive_c) {
        directory = drive_c();
        if (DWORD error = directory_error(directory)) {
            path = directory;
            return static_cast<HostError>(error);
        }
    }
    for (std::string_view component : name.directories) {
        std::string next = join(directory, component);
        if (DWORD error = directory_error(next)) {
            path = next;
            return static_cast<HostError>(error);
        }
        directory = next;
    }
    path = join(directory, name.file);
    return 0;
}

} // namespace signupkit
