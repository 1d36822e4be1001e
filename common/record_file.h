#pragma once
// Files of fixed-length records, read and written by record number (numbers count from 1).

#include "open_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace signupkit {

/// How a record file asks for access. Both create a missing file empty and never truncate.
enum class RecordAccess {
    ReadWriteElseReadOnly,              ///< the sign-up file
    ReadWriteElseWriteOnlyElseReadOnly, ///< index files
};

/// What one read gave: `bytes` copied from the file (0: the read found nothing).
struct ReadResult {
    std::size_t bytes = 0;
    bool whole = false;
    bool came_up_short() const { return !whole; }
    bool found_nothing() const { return bytes == 0; }
};

class RecordFile : public OpenFile {
public:
    /// Opens in `run` (creating it empty when missing) the file that `dos_name` names and locks
    /// it with `lock` (see lock_or_stop()). Stops with the file layer's message ("Path not found",
    /// "Permission denied", "Path/File access error"), or with "File already open" for an
    /// exclusive lock on a file this run holds.
    static Opened<RecordFile> open(Run& run, std::string_view dos_name, std::size_t record_length,
                                   RecordAccess access, LockKind lock);
    /// Opens the host file `host_path` as given (no board name is mapped) for reading only; a
    /// missing file is "File not found" and is never created; it is locked shared, as every
    /// reader's file. A stop names the file `name`
    /// (the caller's printable spelling of the path), with the system's reason alone as the
    /// detail.
    static Opened<RecordFile> open_existing(Run& run, std::string_view name,
                                            const std::string& host_path,
                                            std::size_t record_length);

    /// Copies up to `length` bytes of record n (n >= 1, else "Bad record number") into
    /// `buffer`; bytes past the end of the file become NUL. Reads ahead in large blocks; a read
    /// of a block or more (e.g. many records at once) goes straight into `buffer`.
    ReadResult read(std::uint64_t record_number, char* buffer, std::size_t length);
    /// The first `length` bytes (at most a block) of record n where they lie in the read-ahead
    /// block, read ahead as read() does; nullptr when the file does not hold them all (read()
    /// then gives the short read). Valid until the next call on this file.
    const char* view(std::uint64_t record_number, std::size_t length);
    /// Puts record_length bytes at record n, replacing what is there. Writes are collected and
    /// written out in large blocks; a later read, close or stop writes them out first.
    void write(std::uint64_t record_number, const char* data);
    /// Called after each write-out of collected records with how many of them reached the file
    /// whole, in order, and whether the write-out failed: then the record after those, partly
    /// written or not at all, is the one whose write failed, and the stop follows.
    using WriteOutListener = std::function<void(std::size_t whole_records, bool failed)>;
    void on_write_out(WriteOutListener listener) { m_on_write_out = std::move(listener); }
    /// The file's length in bytes, pending writes included.
    std::uint64_t size();
    bool readable() const { return m_readable; }
    std::size_t record_length() const { return m_record_length; }

private:
    friend class Opened<RecordFile>;
    RecordFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
               std::size_t record_length, bool readable);
    void flush() override;
    std::uint64_t offset_of(std::uint64_t record_number) const;
    /// Up to `count` bytes at `offset` into `into`: fewer only at the end of the file.
    std::size_t read_at(std::uint64_t offset, char* into, std::size_t count);
    /// Reads the block at `offset` into the read-ahead cache; gives its byte count.
    std::size_t refill(std::uint64_t offset);

    std::size_t m_record_length;
    bool m_readable;
    /// Why the open for writing was refused, when reading alone was granted.
    HostError m_write_refusal;
    std::vector<char> m_cache; ///< bytes read ahead, starting at m_cache_offset
    std::uint64_t m_cache_offset = 0;
    std::size_t m_cache_bytes = 0;
    std::vector<char> m_pending; ///< writes not yet on disk, starting at m_pending_offset
    std::uint64_t m_pending_offset = 0;
    WriteOutListener m_on_write_out;
};

} // namespace signupkit
