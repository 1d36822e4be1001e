#pragma once
// An open file of a run. Every open file registers with its run, so that "File already open"
// can compare the files themselves, a run never waits for its own lock, and the run can close
// what is left when it ends; and every open file is an Opened<FILE>, which flushes and closes
// it on destruction, so that no kind of file has to remember to.

#include "host_file.h"
#include "run.h"
#include "stop.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace signupkit {

/// An open host file: its handle, the name as the program spells it and the host path.
/// Registered with its run while open. A kind of file derives from it, overrides flush() when it
/// buffers, makes its constructors private with `friend class Opened<KIND>`, and gives out only
/// Opened<KIND>.
class OpenFile {
public:
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    /// Writes out what is buffered and closes. Stops on a failing write; closes either way.
    void close();
    bool is_open() const { return m_handle != no_file; }
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

protected:
    /// Registers `opened`, which open_or_stop() gave (a reader from memory: no_file), with `run`,
    /// and says what the open did on the way: an input it created empty, a file it made
    /// owner-only.
    OpenFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path);
    /// Only the handle and the registration are left here: Opened<> has flushed and closed.
    virtual ~OpenFile();
    /// Writes out buffered data; stops on failure.
    virtual void flush() {}
    [[noreturn]] void fail(HostError error) const;
    FileHandle handle() const { return m_handle; }

private:
    template <class File> friend class Opened;
    friend class Run;
    /// close() from a destructor: every failure (a stop, or any exception of a fault) is kept in
    /// the run for run_body() to print, never thrown and never dropped.
    void close_on_destruction() noexcept;

    Run& m_run;
    FileHandle m_handle;
    std::string m_name;
    std::string m_path;
    /// Known from the open where the host gave it at no cost, else fetched by the first
    /// same-file test that needs it.
    mutable std::optional<FileIdentity> m_identity;
};

/// An open file of kind `File`, as every open gives it: the most derived type, so its destructor
/// runs while the kind's buffers still stand, and flushes and closes there, once for every kind.
template <class File> class Opened final : public File {
public:
    template <class... Args> explicit Opened(Args&&... args) : File(std::forward<Args>(args)...) {}
    ~Opened() override { this->close_on_destruction(); }
};

/// open_file(), stopping with the file layer's message when the open fails (a directory:
/// "Path/File access error").
OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts, FileRole role = FileRole::Input);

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
