#include "host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace signupkit {

namespace {
int open_flags(FileAccess access) {
    switch (access) {
    case FileAccess::ReadOnly:
        return O_RDONLY;
    case FileAccess::WriteOnly:
        return O_WRONLY;
    case FileAccess::ReadWrite:
        break;
    }
    return O_RDWR;
}

bool refused_for_access(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

int descriptor(FileHandle handle) {
    return static_cast<int>(handle);
}
} // namespace

OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts) {
    int create = creation == FileCreation::OpenExisting ? 0 : O_CREAT;
    mode_t mode = creation == FileCreation::OwnerOnly ? 0600 : 0666;
    OpenedFile opened;
    for (FileAccess access : tries) {
        int fd = ::open(path.c_str(), open_flags(access) | create | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            opened.handle = fd;
            opened.access = access;
            break;
        }
        if (!opened.error)
            opened.error = errno;
        if (!refused_for_access(errno))
            break;
    }
    if (opened.handle == no_file)
        return opened;
    // One fstat tells a directory (which opens read-only) and gives every fact at once.
    struct stat st {};
    HostError error = fstat(descriptor(opened.handle), &st) != 0 ? errno
                      : S_ISDIR(st.st_mode)                      ? EISDIR
                                                                 : 0;
    if (error) {
        ::close(descriptor(opened.handle));
        OpenedFile failed;
        failed.error = error;
        return failed;
    }
    opened.error = 0;
    opened.regular = S_ISREG(st.st_mode);
    opened.size = static_cast<std::uint64_t>(st.st_size);
    opened.has_identity = true;
    opened.identity =
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return opened;
}

void close_file(FileHandle handle) {
    ::close(descriptor(handle));
}

std::size_t read_next(FileHandle handle, char* into, std::size_t count, HostError& error) {
    error = 0;
    ssize_t got;
    do
        got = ::read(descriptor(handle), into, count);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

std::size_t read_at(FileHandle handle, char* into, std::size_t count, std::uint64_t offset,
                    HostError& error) {
    std::size_t got = 0;
    error = 0;
    while (got < count) {
        ssize_t n =
            ::pread(descriptor(handle), into + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t write_at(FileHandle handle, std::string_view bytes, std::uint64_t offset,
                     HostError& error) {
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(descriptor(handle), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

HostError file_size(FileHandle handle, std::uint64_t& size) {
    struct stat st {};
    if (fstat(descriptor(handle), &st) != 0)
        return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

HostError file_identity(FileHandle handle, FileIdentity& identity) {
    struct stat st {};
    if (fstat(descriptor(handle), &st) != 0)
        return errno;
    identity =
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return 0;
}

HostError truncate_file(FileHandle handle, std::uint64_t length) {
    return ftruncate(descriptor(handle), static_cast<off_t>(length)) != 0 ? errno : 0;
}

} // namespace signupkit
