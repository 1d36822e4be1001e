#include "open_file.h"

#include "stop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace signupkit {

namespace {
std::vector<OpenFile*>& registry() {
    static std::vector<OpenFile*> files;
    return files;
}

std::vector<Stop>& unwind_failures() {
    static std::vector<Stop> failures;
    return failures;
}

std::string& program_name() {
    static std::string name;
    return name;
}

/// "PROGRAM: NAME: TEXT" on standard error, once per name and kind of note in a run: a letter
/// body opened for every letter says it once, not once per letter.
void note_once(std::set<std::string>& said, std::string_view name, std::string_view text) {
    if (!said.emplace(name).second)
        return;
    std::string line = program_name();
    line += ": ";
    line += name;
    line += ": ";
    line += text;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

bool access_can_take(LockKind kind, FileAccess access) {
    return kind == LockKind::Shared ? access != FileAccess::WriteOnly
                                    : access != FileAccess::ReadOnly;
}
} // namespace

void set_program_name(std::string_view program) {
    program_name() = program;
}

OpenFile::OpenFile(int fd, std::string_view name, std::string path, const FileIdentity& identity)
    : m_fd(fd), m_name(name), m_path(std::move(path)), m_device(identity.device),
      m_inode(identity.inode) {
    registry().push_back(this);
}

OpenFile::~OpenFile() {
    // Derived parts are gone by now; their destructors have flushed. Only the descriptor is left.
    if (m_fd >= 0)
        ::close(m_fd);
    auto& files = registry();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

void OpenFile::close() {
    if (m_fd < 0)
        return;
    std::optional<Stop> failure;
    try {
        flush();
    } catch (const Stop& stop) {
        failure = stop;
    }
    ::close(m_fd);
    m_fd = -1;
    if (failure)
        throw *failure;
}

void OpenFile::fail(int error) const {
    throw_errno(error, m_name, m_path);
}

FileIdentity checked_identity(int fd, std::string_view name, const std::string& path) {
    if (fd < 0)
        throw_errno(errno, name, path);
    struct stat st {};
    int error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error) {
        ::close(fd);
        throw_errno(error, name, path);
    }
    return FileIdentity{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                        S_ISREG(st.st_mode)};
}

std::size_t write_at(int fd, std::string_view bytes, std::uint64_t offset, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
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

void claim(int fd, const FileIdentity& identity, std::string_view name, const std::string& path,
           LockKind kind, FileAccess access) {
    for (const OpenFile* file : registry()) {
        if (file->m_fd >= 0 && file->m_device == identity.device &&
            file->m_inode == identity.inode) {
            if (kind == LockKind::Shared)
                return;
            ::close(fd);
            throw Stop{StopKind::FileAlreadyOpen, std::string(name), path};
        }
    }
    lock_opened_file(fd, identity, name, path, kind, access);
}

void lock_opened_file(int fd, const FileIdentity& identity, std::string_view name,
                      const std::string& path, LockKind kind, FileAccess access) {
    // A device or a pipe has no contents for two runs to spoil (and /dev/null is everyone's).
    if (!identity.regular || !access_can_take(kind, access))
        return;
    static std::set<std::string> waited, unlocked;
    LockOutcome outcome = lock_file(fd, kind, [&] {
        note_once(waited, name, "waiting for another run to finish with this file");
    });
    if (outcome == LockOutcome::Unsupported)
        note_once(unlocked, name, "this file system has no locks; going on unlocked");
    if (outcome == LockOutcome::Failed) {
        int error = errno;
        ::close(fd);
        throw_errno(error, name, path);
    }
}

void close_all_files() {
    std::optional<Stop> failure;
    for (OpenFile* file : std::vector<OpenFile*>(registry())) {
        try {
            file->close();
        } catch (const Stop& stop) {
            if (!failure)
                failure = stop;
        }
    }
    if (failure)
        throw *failure;
}

void OpenFile::close_noexcept() noexcept {
    try {
        close();
    } catch (const Stop& stop) {
        unwind_failures().push_back(stop);
    } catch (...) {
    }
}

std::vector<Stop> take_close_failures() {
    return std::exchange(unwind_failures(), {});
}

} // namespace signupkit
