#pragma once
// The files a run holds open. Every open file registers here, so that "File already open" can
// compare the files themselves and close_all_files() can end the run.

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

    friend void refuse_if_open(const OpenedFile& opened, std::string_view name,
                               const std::string& path);
    friend void close_all_files();
};

/// open_file(), stopping with the file layer's message when the open fails (a directory:
/// "Path/File access error").
OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts);

/// Stops with "File already open" when the file `opened` names (opened with FileFacts::Full)
/// is already open in this run, closing it first.
void refuse_if_open(const OpenedFile& opened, std::string_view name, const std::string& path);

/// Flushes every file open for writing and closes every open file, in the order they were
/// opened. Stops on the first failing flush, after closing all the others.
void close_all_files();

struct Stop;
/// Failures of files that closed themselves on destruction (at the end of the body or while a
/// stop unwound); run_program reports them.
std::vector<Stop> take_close_failures();

} // namespace signupkit
