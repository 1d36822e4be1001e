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

OpenFile::OpenFile(const OpenedFile& opened, std::string_view name, std::string path)
    : m_handle(opened.handle), m_name(name), m_path(std::move(path)) {
    if (opened.has_identity)
        m_identity = opened.identity;
    registry().push_back(this);
}

OpenFile::~OpenFile() {
    // Derived parts are gone by now; their destructors have flushed. Only the handle is left.
    if (m_handle != no_file)
        close_file(m_handle);
    auto& files = registry();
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

const OpenFile* holder_of(OpenedFile& opened) {
    if (!opened.has_identity) {
        if (file_identity(opened.handle, opened.identity) != 0)
            return nullptr; // a file whose identity cannot be had is no known match
        opened.has_identity = true;
    }
    for (const OpenFile* file : registry()) {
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

void refuse_if_open(OpenedFile& opened, std::string_view name, const std::string& path) {
    if (holder_of(opened)) {
        close_file(opened.handle);
        throw Stop{StopKind::FileAlreadyOpen, std::string(name), path};
    }
}

void lock_or_stop(OpenedFile& opened, std::string_view name, const std::string& path,
                  LockKind kind) {
    // A device or a pipe has no contents for two runs to spoil (and /dev/null is everyone's).
    if (!opened.regular || !access_can_take(kind, opened.access))
        return;
    static std::set<std::string> waited, unlocked;
    HostError error = 0;
    LockResult result = lock_file(opened.handle, kind, false, error);
    // Only a lock in the way asks which file this is (on Windows a query of its own): a reader
    // of a file this run writes would otherwise wait for itself for ever.
    if (result == LockResult::Busy && kind == LockKind::Shared && holder_of(opened))
        return;
    if (result == LockResult::Busy) {
        note_once(waited, name, "waiting for another run to finish with this file");
        result = lock_file(opened.handle, kind, true, error);
    }
    if (result == LockResult::Unsupported)
        note_once(unlocked, name, "this file system has no locks; going on unlocked");
    if (result == LockResult::Failed) {
        close_file(opened.handle);
        throw_host_error(error, name, path);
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
