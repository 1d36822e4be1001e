#include "open_file.h"

#include "stop.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace signupkit {

namespace {
bool access_can_take(LockKind kind, FileAccess access) {
    return kind == LockKind::Shared ? access != FileAccess::WriteOnly
                                    : access != FileAccess::ReadOnly;
}
} // namespace

void Run::note_once(Note note, std::string_view name) {
    if (!m_noted[static_cast<int>(note)].emplace(name).second)
        return;
    std::string line = m_program;
    line += ": ";
    line += name;
    line += note == Note::Waiting ? ": waiting for another run to finish with this file\n"
                                  : ": this file system has no locks; going on unlocked\n";
    std::fputs(line.c_str(), stderr);
}

OpenFile::OpenFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path)
    : m_run(run), m_handle(opened.handle), m_name(name), m_path(std::move(path)) {
    if (opened.has_identity)
        m_identity = opened.identity;
    m_run.m_files.push_back(this);
}

OpenFile::~OpenFile() {
    // Derived parts are gone by now; their destructors have flushed. Only the handle is left.
    if (m_handle != no_file)
        close_file(m_handle);
    auto& files = m_run.m_files;
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

void OpenFile::close() {
    if (m_handle == no_file)
        return;
    std::optional<Stop> failure;
    try {
        flush();
    } catch (const Stop& stop) {
        failure = stop;
    }
    close_file(m_handle);
    m_handle = no_file;
    if (failure)
        throw *failure;
}

void OpenFile::fail(HostError error) const {
    throw_host_error(error, m_name, m_path);
}

OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts) {
    OpenedFile opened = open_file(path, tries, creation, facts);
    if (opened.handle == no_file)
        throw_host_error(opened.error, name, path);
    return opened;
}

const OpenFile* Run::holder_of(OpenedFile& opened) const {
    if (!opened.has_identity) {
        if (file_identity(opened.handle, opened.identity) != 0)
            return nullptr; // a file whose identity cannot be had is no known match
        opened.has_identity = true;
    }
    for (const OpenFile* file : m_files) {
        if (file->m_handle == no_file)
            continue;
        if (!file->m_identity) {
            FileIdentity identity;
            if (file_identity(file->m_handle, identity) != 0)
                continue;
            file->m_identity = identity;
        }
        if (*file->m_identity == opened.identity)
            return file;
    }
    return nullptr;
}

void refuse_if_open(const Run& run, OpenedFile& opened, std::string_view name,
                    const std::string& path) {
    if (run.holder_of(opened)) {
        close_file(opened.handle);
        throw Stop{StopKind::FileAlreadyOpen, std::string(name), path};
    }
}

void lock_or_stop(Run& run, OpenedFile& opened, std::string_view name, const std::string& path,
                  LockKind kind) {
    // A device or a pipe has no contents for two runs to spoil (and /dev/null is everyone's).
    if (!opened.regular || !access_can_take(kind, opened.access))
        return;
    HostError error = 0;
    LockResult result = lock_file(opened.handle, kind, false, error);
    // Only a lock in the way asks which file this is (on Windows a query of its own): a reader
    // of a file this run writes would otherwise wait for itself for ever.
    if (result == LockResult::Busy && kind == LockKind::Shared && run.holder_of(opened))
        return;
    if (result == LockResult::Busy) {
        run.note_once(Run::Note::Waiting, name);
        result = lock_file(opened.handle, kind, true, error);
    }
    if (result == LockResult::Unsupported)
        run.note_once(Run::Note::Unlocked, name);
    if (result == LockResult::Failed) {
        close_file(opened.handle);
        throw_host_error(error, name, path);
    }
}

void Run::close_all_files() {
    std::optional<Stop> failure;
    for (OpenFile* file : std::vector<OpenFile*>(m_files)) {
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
        m_run.m_close_failures.push_back(stop);
    } catch (...) {
    }
}

std::vector<Stop> Run::take_close_failures() {
    return std::exchange(m_close_failures, {});
}

} // namespace signupkit
