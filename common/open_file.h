#pragma once
// The files a run holds open. Every open file registers here, so that "File already open" can
// compare the files themselves, a run never waits for its own lock, and close_all_files() can
// end the run.

#include "host_file.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace signupkit {

/// An open host file: its handle, the name as the program spells it and the host path.
/// Registered while open; flushes and closes on destruction (unwinding after a stop included).
class OpenFile {
public:
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    virtual ~OpenFile();

    /// Writes out what is buffered and closes. Stops on a failing write; closes either way.
    void close();
    bool is_open() const { return m_handle != no_file; }
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

protected:
    /// Registers `opened`, which open_or_stop() gave (a reader from memory: no_file).
    OpenFile(const OpenedFile& opened, std::string_view name, std::string path);
    /// Writes out buffered data; stops on failure.
    virtual void flush() {}
    [[noreturn]] void fail(HostError error) const;
    /// For derived destructors: close(), and a failure is kept for run_program to print
    /// instead of thrown.
    void close_noexcept() noexcept;
    FileHandle handle() const { return m_handle; }

private:
    FileHandle m_handle;
    std::string m_name;
    std::string m_path;
    /// Known from the open where the host gave it at no cost, else fetched by the first
    /// same-file test that needs it.
    mutable std::optional<FileIdentity> m_identity;

    friend const OpenFile* holder_of(OpenedFile& opened);
    friend void close_all_files();
};

/// open_file(), stopping with the file layer's message when the open fails (a directory:
/// "Path/File access error").
OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts);

/// The file of this run that is the file `opened` names (not yet registered), or nullptr. Fetches
/// the identities that the opens did not give (on Windows a query each, so asked only by
/// writers' opens and by a reader whose lock is in the way).
const OpenFile* holder_of(OpenedFile& opened);

/// Stops with "File already open" when the file `opened` names (opened with FileFacts::Full)
/// is already open in this run, closing it first.
void refuse_if_open(OpenedFile& opened, std::string_view name, const std::string& path);

/// Locks the file `opened` names with `kind` for as long as it stays open; called right after
/// the open, before anything is read from the file, its length is taken or it is emptied.
/// Takes no lock on what is not a regular file, nor one the granted access cannot take (a
/// shared lock needs read access, an exclusive one write access: the read-only and write-only
/// fallbacks go on unlocked). A reader's file that this run holds already takes no second lock,
/// which would wait for the run itself (a writer's is refused first, by refuse_if_open). A lock
/// held by another run: writes "PROGRAM: NAME: waiting for another run to finish with this
/// file" once per name in a run, and waits. A file system without locks: one warning line per
/// name, and the file is used unlocked. Any other failure stops, closing the file first.
void lock_or_stop(OpenedFile& opened, std::string_view name, const std::string& path,
                  LockKind kind);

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
