#include "host_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

namespace {
/// How many symbolic links one open follows before it gives up, as the kernel does.
constexpr int max_links = 40;
/// How many times an open goes on when another process creates or removes the name between its
/// exclusive create and its plain open.
constexpr int max_races = 16;

Who<uid_t> running_user() {
    uid_t uid = geteuid();
    return Who<uid_t>{uid, uid == 0, 0};
}

/// The directory that holds a name, opened once for the checks and the opens relative to it.
class Directory {
public:
    explicit Directory(const std::string& path) {
        if (path == ".")
            return; // the working directory: no descriptor of its own
#ifdef O_PATH
        m_fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        if (m_fd < 0)
            m_error = errno;
    }
    ~Directory() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int fd() const {
        return m_fd;
    }
    int error() const {
        return m_error;
    }
    /// Its status, fetched once, when a check first needs it.
    const struct stat& status() {
        if (!m_stat_taken) {
            m_stat_taken = true;
            if (fstatat(m_fd, m_fd == AT_FDCWD ? "." : "", &m_stat,
                        m_fd == AT_FDCWD ? 0 : AT_EMPTY_PATH) != 0)
                m_stat = {}; // an owner of uid 0 trusts no one's link but root's
        }
        return m_stat;
    }

private:
    int m_fd = AT_FDCWD;
    int m_error = 0;
    bool m_stat_taken = false;
    struct stat m_stat {};
};

/// "dir/name" taken apart at its last slash.
std::pair<std::string, std::string> split_path(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

OpenedFacts<uid_t>::Kind kind_of(mode_t mode) {
    using Kind = OpenedFacts<uid_t>::Kind;
    return S_ISREG(mode)   ? Kind::Regular
           : S_ISDIR(mode) ? Kind::Directory
           : S_ISCHR(mode) ? Kind::CharacterDevice
                           : Kind::Other;
}

HostError refusal(FileRefusal why) {
    return static_cast<HostError>(why);
}

/// One name in an open directory, without following a link there. Gives the descriptor, or -1
/// with `error`; `link` is set when the name is a symbolic link (error ELOOP).
int open_name(Directory& directory, const std::string& name, int flags, FileCreation creation,
              bool& created, int& error) {
    mode_t mode = creation == FileCreation::Shared ? 0666 : 0600;
    flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int race = 0; race < max_races; ++race) {
        int fd = openat(directory.fd(), name.c_str(), flags);
        if (fd >= 0)
            return fd;
        error = errno;
        if (error != ENOENT || creation == FileCreation::OpenExisting)
            return -1;
        // O_EXCL fails on any name that exists, a dangling link included: a missing file is
        // made here, never at a link's target.
        fd = openat(directory.fd(), name.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        error = errno;
        if (error != EEXIST)
            return -1;
    }
    return -1;
}
} // namespace

// The system's file operations, which the calls of host_file.h reach through the table of
// host_file.cpp.
namespace system_files {

OpenedFile open_file(const std::string& path, std::initializer_list<FileAccess> tries,
                     FileCreation creation, FileFacts, FileRole role) {
    const Who<uid_t> who = running_user();
    OpenedFile opened;
    opened.role = role;
    std::string current = path;
    int fd = -1;
    for (int followed = 0; fd < 0; ++followed) {
        auto [directory_path, name] = split_path(current);
        Directory directory(directory_path);
        if (directory.error()) {
            opened.error = opened.error ? opened.error : directory.error();
            return opened;
        }
        bool is_link = false;
        for (FileAccess access : tries) {
            int error = 0;
            fd = open_name(directory, name, open_flags(access), creation, opened.created, error);
            if (fd >= 0) {
                if (opened.error)
                    opened.first_refusal = opened.error;
                opened.access = access;
                break;
            }
            struct stat link {};
            bool exists = (error == ELOOP || error == ENXIO || error == EMLINK) &&
                          fstatat(directory.fd(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists && S_ISLNK(link.st_mode)) {
                FileRefusal why = link_refusal(who, link.st_uid, directory.status().st_uid);
                if (why != FileRefusal::None) {
                    opened.error = refusal(why);
                    return opened;
                }
                is_link = true;
                break;
            }
            if (exists && (S_ISFIFO(link.st_mode) || S_ISSOCK(link.st_mode)))
                error = refusal(FileRefusal::NotARegularFile); // a FIFO without a reader
            if (!opened.error)
                opened.error = error;
            if (!refused_for_access(error))
                return opened;
        }
        if (fd >= 0) {
            // The checks of what opened need the directory that holds it: made here.
            struct stat st {};
            HostError error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
            if (!error) {
                OpenedFacts<uid_t> facts{kind_of(st.st_mode), st.st_nlink, st.st_uid};
                if (facts.kind == OpenedFacts<uid_t>::Kind::Regular && facts.links > 1) {
                    const struct stat& holder = directory.status();
                    facts.directory_owner = holder.st_uid;
                    facts.directory_sticky_and_open =
                        (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
                }
                error = refusal(opened_refusal(who, role, facts));
            }
            if (!error && creation == FileCreation::Private && !opened.created) {
                PrivateAction action = private_file_action(
                    who, st.st_uid, directory.status().st_uid, (st.st_mode & 077) != 0);
                if (action == PrivateAction::Refuse)
                    error = refusal(FileRefusal::PrivateFileOfAnotherUser);
                else if (action == PrivateAction::MakePrivate)
                    error = fchmod(fd, st.st_mode & 0700) != 0 ? errno : 0;
                opened.made_private = !error && action == PrivateAction::MakePrivate;
            }
            // What opened is kept: a device's reads and writes may wait, as without the flag
            // (on a regular file it changes nothing, and letters open their bodies per letter).
            if (!error && !S_ISREG(st.st_mode)) {
                int flags = fcntl(fd, F_GETFL);
                if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
                    error = errno;
            }
            if (error) {
                ::close(fd);
                OpenedFile failed;
                failed.error = error;
                failed.role = role;
                return failed;
            }
            opened.handle = fd;
            opened.error = 0;
            opened.regular = S_ISREG(st.st_mode);
            opened.size = static_cast<std::uint64_t>(st.st_size);
            opened.has_identity = true;
            opened.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino)};
            return opened;
        }
        if (!is_link || followed == max_links) {
            opened.error = opened.error ? opened.error : ELOOP;
            return opened;
        }
        // A trusted link: its target, relative to the link's directory, is opened by the same
        // rules, so that every link on the way is judged in its own directory.
        std::string target(PATH_MAX, '\0');
        ssize_t length = readlinkat(directory.fd(), name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            opened.error = length < 0 ? errno : ENAMETOOLONG;
            return opened;
        }
        target.resize(static_cast<std::size_t>(length));
        current =
            target.front() == '/' || directory_path == "." ? target : directory_path + "/" + target;
        opened.error = 0;
    }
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

} // namespace system_files

} // namespace signupkit
