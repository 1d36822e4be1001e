// Scratch files, the same on every host: the host makes them, its file module reads and writes
// them.

#include "temp_file.h"

#include "host_temp_file.h"
#include "stop.h"

#include <utility>

namespace signupkit {

TempFile TempFile::create(std::string_view owner) {
    FileHandle handle = no_file;
    std::string directory;
    // The call fills in both the handle and the directory, and the directory is needed on either
    // path: in the error message, or kept in the object for later failures.
    if (HostError error = create_temp_file(handle, directory))
        throw_host_error(error, owner, directory);
    return TempFile(handle, std::string(owner), std::move(directory));
}

TempFile::TempFile(FileHandle handle, std::string owner, std::string directory)
    : m_handle(handle), m_owner(std::move(owner)), m_directory(std::move(directory)) {}

// The source is left holding no_file, so its destructor closes nothing and each handle has one
// owner.
TempFile::TempFile(TempFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, no_file)), m_owner(std::move(other.m_owner)),
      m_directory(std::move(other.m_directory)) {}

// Swapping hands this object's former handle to `other`, whose destructor closes it later;
// assigning an object to itself changes nothing.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    std::swap(m_owner, other.m_owner);
    std::swap(m_directory, other.m_directory);
    return *this;
}

TempFile::~TempFile() {
    if (m_handle != no_file)
        close_file(m_handle);
}

void TempFile::fail(HostError error) const {
    throw_host_error(error, m_owner, m_directory);
}

void TempFile::write(std::uint64_t offset, const char* bytes, std::size_t count) {
    HostError error = 0;
    write_at(m_handle, {bytes, count}, offset, error);
    if (error)
        fail(error);
}

std::size_t TempFile::read(std::uint64_t offset, char* into, std::size_t count) {
    HostError error = 0;
    std::size_t got = read_at(m_handle, into, count, offset, error);
    if (error)
        fail(error);
    // A count below the one asked for is returned without a stop, so callers must look at it.
    return got;
}

} // namespace signupkit
