#pragma once
// The files a run holds open. Every open file registers here, so that "File already open" can
// compare the files themselves, a run never waits for its own lock, and close_all_files() can
// end the run.

#include "file_lock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace signupkit {

/// What an open was granted.
enum class FileAccess { ReadOnly, WriteOnly, ReadWrite };

/// What an open file is: found by the one fstat that checks an open.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    bool regular = false;
};

/// An open host file: its descriptor, the name as the program spells it and the host path.
/// Registered while open; flushes and closes on destruction (unwinding after a stop included).
class OpenFile {
public:
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    virtual ~OpenFile();

    /// Writes out what is buffered and closes. Stops on a failing write; closes either way.
    void close();
    bool is_open() const { return m_fd >= 0; }
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

protected:
    /// Registers `fd`, which checked_identity() has looked at (a reader from memory: fd -1 and
    /// an empty identity).
    OpenFile(int fd, std::string_view name, std::string path, const FileIdentity& identity);
    /// Writes out buffered data; stops on failure.
    virtual void flush() {}
    [[noreturn]] void fail(int error) const;
    /// For derived destructors: close(), and a failure is kept for run_program to print
    /// instead of thrown.
    void close_noexcept() noexcept;
    int fd() const { return m_fd; }

private:
    int m_fd;
    std::string m_name;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;

    friend void claim(int fd, const FileIdentity& identity, std::string_view name,
                      const std::string& path, LockKind kind, FileAccess access);
    friend void close_all_files();
};

/// Stops with the file layer's message when `fd` is -1 (errno says why) or a directory
/// ("Path/File access error"); gives what its one fstat found otherwise.
FileIdentity checked_identity(int fd, std::string_view name, const std::string& path);

/// Writes all of `bytes` at `offset`, going on after interruptions and partial writes. Gives
/// how many bytes went out; `error` is 0 when all did, else the errno that stopped it.
std::size_t write_at(int fd, std::string_view bytes, std::uint64_t offset, int& error);

/// Called right after an open, before anything is read from the file, its length is taken or it
/// is emptied. Compares the file with those this run holds: a writer's (`kind` Exclusive) that
/// is held already stops with "File already open" (closing `fd` first); a reader's takes no
/// second lock, since the run's own lock would hold it up for ever. Otherwise locks as
/// lock_opened_file() does.
void claim(int fd, const FileIdentity& identity, std::string_view name, const std::string& path,
           LockKind kind, FileAccess access);

/// Locks a regular file with `kind` for as long as `fd` stays open, unless `access` cannot take
/// that lock (a shared lock needs read access, an exclusive one write access): the fallbacks to
/// read-only or write-only access go on unlocked. A lock held by another run: writes
/// "PROGRAM: NAME: waiting for another run to finish with this file" once per name and waits.
/// A file system without locks: one warning line per name, and the file is used unlocked. Any
/// other failure of the lock call stops (closing `fd` first).
void lock_opened_file(int fd, const FileIdentity& identity, std::string_view name,
                      const std::string& path, LockKind kind, FileAccess access);

/// The program named in the lines that the file layer writes on standard error.
void set_program_name(std::string_view program);

/// Flushes every file open for writing and closes every open file, in the order they were
/// opened. Stops on the first failing flush, after closing all the others.
void close_all_files();

struct Stop;
/// Failures of files that closed themselves on destruction (at the end of the body or while a
/// stop unwound); run_program reports them.
std::vector<Stop> take_close_failures();

} // namespace signupkit
