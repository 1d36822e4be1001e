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

bool is_directory(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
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
        if (!is_directory(directory)) {
            path = directory;
            return ERROR_PATH_NOT_FOUND;
        }
    }
    for (std::string_view component : name.directories) {
        std::string next = join(directory, component);
        if (!is_directory(next)) {
            path = next;
            return ERROR_PATH_NOT_FOUND;
        }
        directory = next;
    }
    path = join(directory, name.file);
    return 0;
}

} // namespace signupkit
