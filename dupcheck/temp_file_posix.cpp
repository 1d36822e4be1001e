// Scratch files on POSIX hosts: O_TMPFILE where the file system has it, else mkstemp and an
// unlink at once.

#include "temp_file.h"

#include "open_file.h"
#include "stop.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace signupkit {

namespace {
std::string scratch_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the mkostemp pattern would point into the root
    // directory.
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}
} // namespace

TempFile TempFile::create(std::string_view owner) {
    std::string directory = scratch_directory();
    int fd = -1;
#ifdef O_TMPFILE
    // Where the headers lack O_TMPFILE this step drops out, fd stays -1 and the named fallback
    // below runs.
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // File systems without O_TMPFILE refuse it with EOPNOTSUPP or EISDIR; a missing or
        // refused directory fails mkstemp the same way.
        std::string pattern = directory + "/signupkit-XXXXXX";
        // mkostemp writes the chosen name over the X's in place, so `pattern` must be writable and
        // the unlink then removes the real file. The open descriptor keeps the data reachable
        // until it is closed.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw_errno(errno, owner, directory);
        ::unlink(pattern.c_str());
    }
    return TempFile(fd, std::string(owner), std::move(directory));
}

TempFile::TempFile(std::intptr_t handle, std::string owner, std::string directory)
    : m_handle(handle), m_owner(std::move(owner)), m_directory(std::move(directory)) {}

// The source gets -1, which its destructor skips, so the descriptor is closed once.
TempFile::TempFile(TempFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_owner(std::move(other.m_owner)),
      m_directory(std::move(other.m_directory)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    std::swap(m_owner, other.m_owner);
    std::swap(m_directory, other.m_directory);
    return *this;
}

TempFile::~TempFile() {
    // Descriptor 0 is valid, so the test is for negative values, not for zero.
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

void TempFile::fail(int error) const {
    throw_errno(error, m_owner, m_directory);
}

void TempFile::write(std::uint64_t offset, const char* bytes, std::size_t count) {
    int error = 0;
    write_at(static_cast<int>(m_handle), {bytes, count}, offset, error);
    if (error)
        fail(error);
}

std::size_t TempFile::read(std::uint64_t offset, char* into, std::size_t count) {
    std::size_t got = 0;
    // pread may deliver less than asked before the end of the file. With count 100 and a first
    // result of 60, the next call asks for 40 bytes at offset + 60; if that gives 0, the file has
    // ended and 60 is returned.
    while (got < count) {
        ssize_t n = ::pread(static_cast<int>(m_handle), into + got, count - got,
                            static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace signupkit
