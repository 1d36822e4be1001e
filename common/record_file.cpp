#include "record_file.h"

#include "host_path.h"
#include "stop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace signupkit {

namespace {
constexpr std::size_t block_bytes = 256 * 1024;

int open_with_fallback(const std::string& path, RecordAccess access, FileAccess& granted) {
    int modes[3] = {O_RDWR, O_RDONLY, -1};
    if (access == RecordAccess::ReadWriteElseWriteOnlyElseReadOnly) {
        modes[1] = O_WRONLY;
        modes[2] = O_RDONLY;
    }
    int first_error = 0;
    for (int mode : modes) {
        if (mode < 0)
            break;
        int fd = ::open(path.c_str(), mode | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            granted = mode == O_RDWR     ? FileAccess::ReadWrite
                      : mode == O_WRONLY ? FileAccess::WriteOnly
                                         : FileAccess::ReadOnly;
            return fd;
        }
        if (!first_error)
            first_error = errno;
        if (errno != EACCES && errno != EPERM && errno != EROFS)
            break;
    }
    errno = first_error;
    return -1;
}
} // namespace

RecordFile RecordFile::open(std::string_view dos_name, std::size_t record_length,
                            RecordAccess access, LockKind lock) {
    std::string path = host_path(dos_name);
    FileAccess granted = FileAccess::ReadOnly;
    int fd = open_with_fallback(path, access, granted);
    FileIdentity identity = checked_identity(fd, dos_name, path);
    claim(fd, identity, dos_name, path, lock, granted);
    return RecordFile(fd, dos_name, std::move(path), identity, record_length,
                      granted != FileAccess::WriteOnly);
}

RecordFile::RecordFile(int fd, std::string_view name, std::string path,
                       const FileIdentity& identity, std::size_t record_length, bool readable)
    : OpenFile(fd, name, std::move(path), identity), m_record_length(record_length),
      m_readable(readable) {}

RecordFile::~RecordFile() {
    close_noexcept();
}

std::uint64_t RecordFile::offset_of(std::uint64_t record_number) const {
    if (record_number < 1)
        throw Stop{StopKind::BadRecordNumber, name(), {}};
    return (record_number - 1) * m_record_length;
}

std::size_t RecordFile::read_at(std::uint64_t offset, char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::pread(fd(), into + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_cache_bytes = 0;
            fail(errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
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
    std::uint64_t offset = offset_of(record_number);
    flush();
    // A block read for a view starts at the record, so that it holds it whole.
    if ((offset < m_cache_offset || offset + length > m_cache_offset + m_cache_bytes) &&
        refill(offset) < length)
        return nullptr;
    return m_cache.data() + (offset - m_cache_offset);
}

void RecordFile::write(std::uint64_t record_number, const char* data) {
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
    struct stat st {};
    if (fstat(fd(), &st) != 0)
        fail(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void RecordFile::flush() {
    int error = 0;
    write_at(fd(), {m_pending.data(), m_pending.size()}, m_pending_offset, error);
    m_pending.clear(); // what did not go out cannot
    if (error)
        fail(error);
}

} // namespace signupkit
