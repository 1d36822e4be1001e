#pragma once
// Scratch files for hits that do not fit in memory. A scratch file has no name from the start,
// so nothing is left behind however the run ends (host_temp_file.h), and it is read and written
// through the host file module.

#include "host_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace signupkit {

class TempFile {
public:
    /// A new empty scratch file in $TMPDIR, else /tmp (on Windows %TEMP%). A failure, here or on a later write or
    /// read, stops the run with the file layer's message naming `owner` (the report the hits
    /// are for) and the scratch directory ("Disk full").
    static TempFile create(std::string_view owner);
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    /// Writes all of `bytes` at `offset`.
    void write(std::uint64_t offset, const char* bytes, std::size_t count);
    /// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t read(std::uint64_t offset, char* into, std::size_t count);

private:
    TempFile(FileHandle handle, std::string owner, std::string directory);
    [[noreturn]] void fail(HostError error) const;

    FileHandle m_handle = no_file;
    std::string m_owner;
    std::string m_directory;
};

} // namespace signupkit
