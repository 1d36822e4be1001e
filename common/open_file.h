#pragma once
// The files a run holds open. Every open file registers with its run, so that "File already
// open" can compare the files themselves, a run never waits for its own lock, and the run can
// close what is left when it ends.

#include "host_file.h"
#include "stop.h"

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace signupkit {

class OpenFile;

/// One run of a program: the files it holds open, in the order they were opened, the failures
/// of files that closed themselves on the way out, and the notes it has written on standard
/// error. run_body() makes the run and hands it to the body; every file is opened in a run,
/// which outlives it.
class Run {
public:
    /// `program` names the run in the notes that the file layer writes on standard error.
    explicit Run(std::string_view program) : m_program(program) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    /// The program's name, which begins every line the run writes on standard error.
    const std::string& program() const { return m_program; }

    /// Flushes every file open for writing and closes every open file, in the order they were
    /// opened. Stops on the first failing flush, after closing all the others.
    void close_all_files();
    /// Failures of files that closed themselves on destruction (at the end of the body or while
    /// a stop unwound); run_body() reports them.
    std::vector<Stop> take_close_failures();

    /// The file of this run that is the file `opened` names (not yet registered), or nullptr.
    /// Fetches the identities that the opens did not give (on Windows a query each, so asked
    /// only by writers' opens and by a reader whose lock is in the way).
    const OpenFile* holder_of(OpenedFile& opened) const;

    enum class Note { Waiting, Unlocked };
    /// "PROGRAM: NAME: TEXT" on standard error, once per name and kind of note in the run: a
    /// letter body opened for every letter says it once, not once per letter.
    void note_once(Note note, std::string_view name);

private:
    friend class OpenFile;
    std::string m_program;
    std::vector<OpenFile*> m_files;
    std::vector<Stop> m_close_failures;
    std::set<std::string> m_noted[2]; ///< the names given each Note so far
};

/// An open host file: its handle, the name as the program spells it and the host path.
/// Registered with its run while open; flushes and closes on destruction (unwinding after a stop
/// included).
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
    /// Registers `opened`, which open_or_stop() gave (a reader from memory: no_file), with `run`.
    OpenFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path);
    /// Writes out buffered data; stops on failure.
    virtual void flush() {}
    [[noreturn]] void fail(HostError error) const;
    /// For derived destructors: close(), and a failure is kept in the run for run_body() to
    /// print instead of thrown.
    void close_noexcept() noexcept;
    FileHandle handle() const { return m_handle; }

private:
    Run& m_run;
    FileHandle m_handle;
    std::string m_name;
    std::string m_path;
    /// Known from the open where the host gave it at no cost, else fetched by the first
    /// same-file test that needs it.
    mutable std::optional<FileIdentity> m_identity;

    friend class Run;
};

/// open_file(), stopping with the file layer's message when the open fails (a directory:
/// "Path/File access error").
OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts);

/// Stops with "File already open" when the file `opened` names (opened with FileFacts::Full)
/// is already open in `run`, closing it first.
void refuse_if_open(const Run& run, OpenedFile& opened, std::string_view name,
                    const std::string& path);

/// Locks the file `opened` names with `kind` for as long as it stays open; called right after
/// the open, before anything is read from the file, its length is taken or it is emptied.
/// Takes no lock on what is not a regular file, nor one the granted access cannot take (a
/// shared lock needs read access, an exclusive one write access: the read-only and write-only
/// fallbacks go on unlocked). A reader's file that `run` holds already takes no second lock,
/// which would wait for the run itself (a writer's is refused first, by refuse_if_open). A lock
/// held by another run: writes "PROGRAM: NAME: waiting for another run to finish with this
/// file" once per name in `run`, and waits. A file system without locks: one warning line per
/// name, and the file is used unlocked. Any other failure stops, closing the file first.
void lock_or_stop(Run& run, OpenedFile& opened, std::string_view name, const std::string& path,
                  LockKind kind);

} // namespace signupkit
