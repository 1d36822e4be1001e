#include "open_file.h"

#include "stop.h"

#include <algorithm>
#include <exception>
#include <optional>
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
} // namespace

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

void refuse_if_open(const OpenedFile& opened, std::string_view name, const std::string& path) {
    for (const OpenFile* file : registry()) {
        if (file->m_handle == no_file)
            continue;
        if (!file->m_identity) {
            FileIdentity identity;
            if (file_identity(file->m_handle, identity) != 0)
                continue; // a file whose identity cannot be had is no known match
            file->m_identity = identity;
        }
        if (*file->m_identity == opened.identity) {
            close_file(opened.handle);
            throw Stop{StopKind::FileAlreadyOpen, std::string(name), path};
        }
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
