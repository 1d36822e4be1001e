/*
 * Gives the tests their POSIX host: files and links made through std::filesystem, access read with
 * stat, signals raised and judged with the system's own macros. The capability queries answer with
 * constants, and is_owner_only rests on the text that access_of builds.
 */
#include "test_host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test_host {

fs::path make_temp_dir(const std::string& prefix) {
    // mkdtemp replaces the six X in place, so the string must end in them; on success it holds the
    // new directory's path.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void set_env(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

std::pair<std::string, std::string> make_full_disk_file(const fs::path& path) {
    fs::create_symlink("/dev/full", path);
    return {};
}

void make_second_name(const fs::path& target, const fs::path& link) {
    // A relative target is stored as given and resolves from the link's directory, not the current
    // one.
    fs::create_symlink(target, link);
}

std::string access_of(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "<no file>";
    char text[8];
    // The mask drops the file type: a regular file's 0100600 gives "0600".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

void make_owner_only(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

bool is_owner_only(const fs::path& path) {
    return access_of(path) == "0600";
}

int error_code(Failure failure) {
    switch (failure) {
    case Failure::IsADirectory:
        return EISDIR;
    case Failure::DiskFull:
        return ENOSPC;
    case Failure::NoSuchFile:
    case Failure::NoSuchDirectory:
        break;
    }
    return ENOENT;
}

bool has_posix_shell() {
    return true;
}

bool read_only_binds() {
    return true;
}

bool has_pseudo_terminal() {
    return true;
}

bool has_broken_pipe_signal() {
    return true;
}

bool has_file_size_limit() {
    return true;
}

fs::path full_device() {
    return "/dev/full";
}

void request_stop_as_ctrl_c_does() {
    std::raise(SIGINT);
}

bool ended_as_after_ctrl_c(int status) {
    // WTERMSIG has a meaning only once WIFSIGNALED holds; a program that catches SIGINT and exits
    // with a code does not count.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
}

} // namespace test_host
