#pragma once
// The host's files: open, read, write, size, truncate, identity, lock and close. The only module
// that calls the system for file data; one source per host (host_file_posix.cpp,
// host_file_windows.cpp; the lock call in host_file_lock_posix.cpp, host_file_lock_windows.cpp).
// Every call goes through one table of file operations (FileOperations): the system's, or in
// the test copies of the programs a fault-injecting one in front of it (tests/fault_host.cpp).

#include "host_error.h"
#include "host_file_rules.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace signupkit {

/// An open host file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

enum class FileAccess { ReadOnly, WriteOnly, ReadWrite };

enum class FileCreation {
    OpenExisting, ///< a missing file is "File not found"
    Shared,       ///< created when missing, readable and writable by all (before the umask)
    OwnerOnly,    ///< created when missing, for its creator alone (mode 0600, or a protected
                  ///< access-control list); an existing file keeps its access
    Private,      ///< as OwnerOnly, and an existing file must be the running user's or the
                  ///< directory owner's (else FileRefusal::PrivateFileOfAnotherUser), and is
                  ///< made owner-only when others have access: a file that holds passwords
};

enum class FileFacts {
    Kind, ///< only whether it is a regular file: what a reader needs
    Full, ///< its size and identity too: for writers and the same-file test
};

/// What makes a file itself, whatever name led to it: device and inode, or volume serial
/// number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct OpenedFile {
    FileHandle handle = no_file;
    HostError error = 0;                      ///< why handle is no_file
    FileAccess access = FileAccess::ReadOnly; ///< the access that was granted
    bool regular = false;
    std::uint64_t size = 0;    ///< FileFacts::Full, or where the host gave it with the kind
    bool has_identity = false; ///< FileFacts::Full, or where the host gave it with the kind
    FileIdentity identity;
    FileRole role = FileRole::Input;
    bool created = false;      ///< the open made the file: it did not exist
    bool made_private = false; ///< FileCreation::Private took others' access away
    /// When a later try of `tries` was granted: the first try's refusal, which is the reason a
    /// write through the granted access fails for.
    HostError first_refusal = 0;
};

/// Opens `path` with the first access of `tries` that is granted, trying the next only when the
/// one before was refused for want of access (a read-only file or medium). A directory does not
/// open: its error is the one for "is a directory" on both hosts. On failure the error is the
/// first try's.
///
/// Whom it trusts (host_file_rules.h): the last component of `path` is opened without following
/// a symbolic link; a link is followed, one at a time, only when link_refusal() allows it; a
/// missing file is created exclusively, so never through a link; what opened must suit `role`
/// and pass opened_refusal(). An open never blocks: a FIFO is refused, not waited for. A refusal
/// is the error, a FileRefusal value.
OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts facts, FileRole role = FileRole::Input);
/// Closes a handle opened here; failures of the close itself are of no use and are ignored.
void close_file(FileHandle handle);

/// One read at the file's position (interruptions retried): the bytes it gave, 0 at the end;
/// `error` is 0 unless it failed. A regular file gives less than asked for only at its end.
std::size_t read_next(FileHandle handle, char* into, std::size_t count, HostError& error);
/// Up to `count` bytes at `offset`: fewer only at the end of the file. `error` as read_next.
std::size_t read_at(FileHandle handle, char* into, std::size_t count, std::uint64_t offset,
                    HostError& error);
/// Writes all of `bytes` at `offset`, going on after interruptions and partial writes. Gives how
/// many bytes went out; `error` is 0 when all did, else what stopped it.
std::size_t write_at(FileHandle handle, std::string_view bytes, std::uint64_t offset,
                     HostError& error);
/// The file's length in bytes.
HostError file_size(FileHandle handle, std::uint64_t& size);
/// Fetches the identity of an open file (on Windows a query of its own, so made only for
/// opens for writing and the same-file test).
HostError file_identity(FileHandle handle, FileIdentity& identity);
/// Cuts or extends the file to `length` bytes.
HostError truncate_file(FileHandle handle, std::uint64_t length);

enum class LockKind {
    Shared,    ///< a file the run only reads: other readers may hold it too
    Exclusive, ///< a file the run writes or appends: nobody else may hold it
};

enum class LockResult {
    Taken,       ///< the lock is held
    Busy,        ///< another open holds a lock in the way (only when not waiting)
    Unsupported, ///< the file system has no locks
    Failed,      ///< `error` says why
};

/// Locks the open file `handle` with an advisory lock that belongs to this open of it, not to
/// the process: two opens of one file conflict even inside one process, and the lock goes with
/// the handle's close or with the process. It never changes or guards a byte of the data (on
/// POSIX the whole file; on Windows, whose locks bind the bytes they cover, one byte far past
/// any data). A shared lock needs read access on POSIX, an exclusive one write access. With
/// `wait`, waits for a holder in the way to let go.
LockResult lock_file(FileHandle handle, LockKind kind, bool wait, HostError& error);

/// The file operations of a host, one entry for each call above, with its contract.
struct FileOperations {
    decltype(&signupkit::open_file) open;
    decltype(&signupkit::close_file) close;
    decltype(&signupkit::read_next) read_next;
    decltype(&signupkit::read_at) read_at;
    decltype(&signupkit::write_at) write_at;
    decltype(&signupkit::file_size) size;
    decltype(&signupkit::file_identity) identity;
    decltype(&signupkit::truncate_file) truncate;
    decltype(&signupkit::lock_file) lock;
};

/// The system's file operations, which the calls above use unless others were put in place.
extern const FileOperations system_file_operations;
/// Makes the calls above use `operations` from now on, for the rest of the process. Only a test
/// build calls it: the test host, before main, with the system's operations behind its faults.
void use_file_operations(const FileOperations& operations);

} // namespace signupkit
