#include "host_path.h"

#include "dos_name.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace signupkit {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string join(const std::string& directory, std::string_view name) {
    if (directory.empty() || directory == ".")
        return std::string(name);
    std::string path = directory;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

/// The entry of `directory` that stands for `wanted`, or nothing when none matches or the
/// directory cannot be listed (the open that follows then reports the reason).
std::optional<std::string> match_entry(const std::string& directory, std::string_view wanted) {
    // An exact match wins over any case variant, so an entry of that very name ends the search
    // without listing the directory (letters open their body texts once per letter).
    struct stat st {};
    if (fstatat(AT_FDCWD, join(directory, wanted).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::string(wanted);
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == wanted) {
            best = std::string(name);
            break;
        }
        if (equal_ignoring_case(name, wanted) && (!best || name < *best))
            best = std::string(name);
    }
    closedir(dir);
    return best;
}

/// 0 when `path` is a directory, else why not: ENOTDIR for a file there, stat's error else.
int directory_error(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace

HostError find_host_path(std::string_view dos_name, std::string& path) {
    DosName name = split_dos_name(dos_name);
    std::string directory = ".";
    if (name.on_drive_c) {
        const char* drive = std::getenv("BBS_DRIVE_C");
        directory = drive && *drive ? drive : "/";
        if (HostError error = directory_error(directory)) {
            path = directory;
            return error;
        }
    }
    for (std::string_view component : name.directories) {
        auto found = match_entry(directory, component);
        std::string next = join(directory, found ? std::string_view(*found) : component);
        if (HostError error = directory_error(next)) {
            path = next;
            return error;
        }
        directory = next;
    }
    auto found = match_entry(directory, name.file);
    path = join(directory, found ? std::string_view(*found) : name.file);
    return 0;
}

} // namespace signupkit
