#pragma once
// What the tests need of the host beyond the standard library: scratch directories, the
// environment, and the fixtures that stand in for a full disk and for two names of one file.
// One source per host (test_host_posix.cpp, test_host_windows.cpp).

#include <filesystem>
#include <string>
#include <utility>

namespace test_host {

/// A new empty directory under the system's temporary directory.
std::filesystem::path make_temp_dir(const std::string& prefix);
/// Sets (an empty value: removes) a variable of this process's environment.
void set_env(const std::string& name, const std::string& value);
/// Makes `path` a file whose every write fails with the full-disk error: a link to /dev/full
/// on POSIX; on Windows an empty file whose writes the file module's test hook fails. Gives the
/// environment variable and value that the program writing it needs (none on POSIX).
std::pair<std::string, std::string> make_full_disk_file(const std::filesystem::path& path);
/// Gives `target` a second name `link`: a symbolic link on POSIX, a hard link on Windows (where
/// links need privileges that tests do not have).
void make_second_name(const std::filesystem::path& target, const std::filesystem::path& link);
/// The access of a file as the host keeps it, in a form to compare: the permission bits in octal
/// on POSIX ("0600"), the access-control list in the system's string form on Windows.
std::string access_of(const std::filesystem::path& path);
/// True when only the file's owner may use it: mode 0600 on POSIX; on Windows a list that
/// allows the user this process runs as and the system, and no one else (Wine keeps a list as
/// the file's mode bits, so that a protected list reads back with the system's entry added).
bool is_owner_only(const std::filesystem::path& path);
/// Makes a file its owner's alone, as passnotice leaves a file that holds passwords: mode 0600
/// on POSIX, a protected list that lets in the user this process runs as on Windows.
void make_owner_only(const std::filesystem::path& path);
/// Failures whose host error differs between hosts.
enum class Failure {
    NoSuchFile,      ///< ENOENT; ERROR_FILE_NOT_FOUND
    IsADirectory,    ///< EISDIR; what the Windows file module reports for a directory
    NoSuchDirectory, ///< ENOENT; ERROR_PATH_NOT_FOUND
    DiskFull,        ///< ENOSPC; ERROR_DISK_FULL
};
/// The host error (errno, or the Windows system error code) the file module reports for it.
int error_code(Failure failure);
/// True where std::system runs a POSIX shell with python3 on its path (not under Wine, whose
/// shell is cmd).
bool has_posix_shell();
/// True where a file marked read-only cannot be opened for writing by the programs: always on
/// POSIX (the tests drop root's rights); under Wine as root the mark does not bind.
bool read_only_binds();
/// True where a test can give a program a terminal as standard output.
bool has_pseudo_terminal();
/// True where writing to a pipe that nobody reads raises a signal that ends a program by
/// default (SIGPIPE), and RunOptions::stdout_unread_pipe can give one.
bool has_broken_pipe_signal();
/// True where a test can limit the size of the files a program writes (RunOptions).
bool has_file_size_limit();
/// Asks this process to stop as Ctrl-C does: SIGINT raised on POSIX; on Windows the console's
/// handler (take_console_event) called on a thread of its own, as the system calls it.
void request_stop_as_ctrl_c_does();
/// True when `status`, a death test's exit status, is the end of a run after Ctrl-C: killed by
/// SIGINT on POSIX, the exit code STATUS_CONTROL_C_EXIT on Windows.
bool ended_as_after_ctrl_c(int status);
/// A file whose every write fails with the full-disk error, for a program's standard output
/// (RunOptions::stdout_file): /dev/full on POSIX; empty on Windows, which has none.
std::filesystem::path full_device();

} // namespace test_host
