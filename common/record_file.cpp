#include "record_file.h"

#include "board_path.h"
#include "stop.h"

#include <algorithm>
#include <cstring>

namespace signupkit {

namespace {
constexpr std::size_t block_bytes = 256 * 1024;
} // namespace

Opened<RecordFile> RecordFile::open(Run& run, std::string_view dos_name, std::size_t record_length,
                                    RecordAccess access, LockKind lock) {
    std::string path = host_path(dos_name);
    // A writer's open asks for the identity, for the same-file test; a reader's does not.
    FileFacts facts = lock == LockKind::Exclusive ? FileFacts::Full : FileFacts::Kind;
    // A file only read is read by record number: a regular file. One written may be a device
    // (/dev/null).
    FileRole role = lock == LockKind::Exclusive ? FileRole::Output : FileRole::Input;
    OpenedFile opened =
        access == RecordAccess::ReadWriteElseReadOnly
            ? open_or_stop(dos_name, path, {FileAccess::ReadWrite, FileAccess::ReadOnly},
                           FileCreation::Shared, facts, role)
            : open_or_stop(dos_name, path,
                           {FileAccess::ReadWrite, FileAccess::WriteOnly, FileAccess::ReadOnly},
                           FileCreation::Shared, facts, role);
    if (lock == LockKind::Exclusive)
        refuse_if_open(run, opened, dos_name, path);
    lock_or_stop(run, opened, dos_name, path, lock);
    bool readable = opened.access != FileAccess::WriteOnly;
    return Opened<RecordFile>(run, opened, dos_name, std::move(path), record_length, readable);
}

Opened<RecordFile> RecordFile::open_existing(Run& run, std::string_view name,
                                             const std::string& host_path,
                                             std::size_t record_length) {
    OpenedFile opened =
        open_file(host_path, {FileAccess::ReadOnly}, FileCreation::OpenExisting, FileFacts::Kind);
    // No host path beside the name: the name is the path.
    if (opened.handle == no_file)
        throw_host_error(opened.error, name, {});
    lock_or_stop(run, opened, name, {}, LockKind::Shared);
    return Opened<RecordFile>(run, opened, name, std::string(), record_length, true);
}

RecordFile::RecordFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
                       std::size_t record_length, bool readable)
    : OpenFile(run, opened, name, std::move(path)), m_record_length(record_length),
      m_readable(readable),
      m_write_refusal(opened.access == FileAccess::ReadOnly ? opened.first_refusal : 0) {}

std::uint64_t RecordFile::offset_of(std::uint64_t record_number) const {
    if (record_number < 1)
        throw Stop{StopKind::BadRecordNumber, name(), {}};
    return (record_number - 1) * m_record_length;
}

std::size_t RecordFile::read_at(std::uint64_t offset, char* into, std::size_t count) {
    HostError error = 0;
    std::size_t got = signupkit::read_at(handle(), into, count, offset, error);
    if (error) {
        m_cache_bytes = 0;
        fail(error);
    }
    return got;
}

std::size_t RecordFile::refill(std::uint64_t offset) {
    if (m_cache.empty())
        m_cache.resize(block_bytes);
    m_cache_offset = offset;
    m_cache_bytes = read_at(offset, m_cache.data(), m_cache.size());
    return m_cache_bytes;
}

ReadResult RecordFile::read(std::uint64_t record_number, char* buffer, std::size_t length) {
    take_stop_request(); // before the next record is started
    std::uint64_t offset = offset_of(record_number);
    flush();
    std::size_t copied = 0;
    while (copied < length) {
        std::uint64_t at = offset + copied;
        bool in_cache = at >= m_cache_offset && at < m_cache_offset + m_cache_bytes;
        if (!in_cache && length - copied >= block_bytes) {
            // What fills a block or more goes straight into the buffer.
            copied += read_at(at, buffer + copied, length - copied);
            break;
        }
        if (!in_cache && refill(at) == 0)
            break;
        std::size_t from = static_cast<std::size_t>(at - m_cache_offset);
        std::size_t take = std::min(length - copied, m_cache_bytes - from);
        std::memcpy(buffer + copied, m_cache.data() + from, take);
        copied += take;
    }
    std::memset(buffer + copied, 0, length - copied);
    return ReadResult{copied, copied == length};
}

const char* RecordFile::view(std::uint64_t record_number, std::size_t length) {
    take_stop_request();
    std::uint64_t offset = offset_of(record_number);
    flush();
    // A block read for a view starts at the record, so that it holds it whole.
    if ((offset < m_cache_offset || offset + length > m_cache_offset + m_cache_bytes) &&
        refill(offset) < length)
        return nullptr;
    return m_cache.data() + (offset - m_cache_offset);
}

void RecordFile::write(std::uint64_t record_number, const char* data) {
    take_stop_request();
    std::uint64_t offset = offset_of(record_number);
    m_cache_bytes = 0;
    bool follows = !m_pending.empty() && offset == m_pending_offset + m_pending.size();
    if (!follows || m_pending.size() + m_record_length > block_bytes) {
        flush();
        m_pending_offset = offset;
    }
    m_pending.insert(m_pending.end(), data, data + m_record_length);
}

std::uint64_t RecordFile::size() {
    flush();
    std::uint64_t size = 0;
    if (HostError error = file_size(handle(), size))
        fail(error);
    return size;
}

void RecordFile::flush() {
    if (m_pending.empty())
        return;
    HostError error = 0;
    std::size_t out =
        write_at(handle(), {m_pending.data(), m_pending.size()}, m_pending_offset, error);
    m_pending.clear(); // what did not go out cannot
    if (m_on_write_out)
        m_on_write_out(out / m_record_length, error != 0);
    // A file granted for reading alone fails its writes for the reason its open for writing was
    // refused, not for the access that was granted.
    if (error)
        fail(m_write_refusal ? m_write_refusal : error);
}

} // namespace signupkit
