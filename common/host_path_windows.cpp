#include "host_path.h"

#include "host_file.h"
#include "host_text_windows.h"
#include "stop.h"

#include <cstdlib>
#include <vector>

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

[[noreturn]] void path_not_found(std::string_view dos_name, const std::string& path) {
    throw Stop{StopKind::PathNotFound, std::string(dos_name),
               path + ": " + host_error_text(ERROR_PATH_NOT_FOUND)};
}

/// BBS_DRIVE_C as the system holds it (wide), so that any path Windows accepts works.
std::string drive_c() {
    const wchar_t* drive = _wgetenv(L"BBS_DRIVE_C");
    return drive && *drive ? narrow(drive) : std::string("C:\\");
}
} // namespace

std::string host_path(std::string_view dos_name) {
    // The file system ignores letter case itself: no directory is listed.
    std::string directory;
    std::string_view rest = dos_name;
    if (rest.size() >= 3 && (rest[0] == 'c' || rest[0] == 'C') && rest[1] == ':' &&
        rest[2] == '\\') {
        directory = drive_c();
        rest.remove_prefix(3);
        if (!is_directory(directory))
            path_not_found(dos_name, directory);
    }
    std::vector<std::string_view> components;
    while (true) {
        auto slash = rest.find('\\');
        // Without a backslash left, this takes the whole rest, so there is at least one component
        // for back() below.
        components.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // For C:\BBS\MAIN\X.DAT this checks BBS, then BBS\MAIN under the drive folder, and leaves out
    // X.DAT.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        std::string next = join(directory, components[i]);
        if (!is_directory(next))
            path_not_found(dos_name, next);
        directory = next;
    }
    return join(directory, components.back());
}

} // namespace signupkit
