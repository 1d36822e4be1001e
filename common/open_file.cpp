/*
 * Carries a host file from its open to its close within one run. A raw handle comes from
 * open_or_stop, passes refuse_if_open (for a writer) and lock_or_stop, and is then owned by an
 * OpenFile, which stays in the run's list until it is destroyed. Until that hand-over, a step that
 * refuses the file closes the handle itself before it throws.
 */
#include "open_file.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

namespace signupkit {

OpenFile::OpenFile(Run& run, const OpenedFile& opened, std::string_view name, std::string path)
    : m_run(run), m_handle(opened.handle), m_name(name), m_path(std::move(path)) {
    if (opened.has_identity)
        m_identity = opened.identity;
    m_run.m_files.push_back(this);
    // The notes read the members, since path has been moved from by now. Without a host path the
    // name stands in for it.
    if (opened.created && opened.role == FileRole::Input)
        m_run.note_once(Run::Note::CreatedEmpty, m_name, m_path.empty() ? m_name : m_path);
    if (opened.made_private)
        m_run.note_once(Run::Note::MadePrivate, m_name, m_path.empty() ? m_name : m_path);
}

OpenFile::~OpenFile() {
    // After close() the handle is no_file, so the host file is not closed twice.
    if (m_handle != no_file)
        close_file(m_handle);
    auto& files = m_run.m_files;
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

void OpenFile::close() {
    if (m_handle == no_file)
        return;
    // The handle goes whatever the flush does; then its failure, of any kind, goes on.
    struct CloseAtExit {
        // A reference to m_handle, so that resetting it also makes is_open() false and a second
        // close() a no-op. The guard runs after flush(), which still needs the handle, whether
        // that returns or throws.
        FileHandle& handle;
        ~CloseAtExit() {
            close_file(handle);
            handle = no_file;
        }
    } close_at_exit{m_handle};
    flush();
}

// An exception that left a destructor during unwinding would terminate the process, so each
// failure becomes a Stop in the run's list.
void OpenFile::close_on_destruction() noexcept {
    try {
        close();
    } catch (const Stop& stop) {
        m_run.m_close_failures.push_back(stop);
    } catch (const std::bad_alloc&) {
        m_run.m_close_failures.push_back(Stop{StopKind::OutOfMemory, {}, {}});
    } catch (const std::exception& failure) {
        m_run.m_close_failures.push_back(Stop{StopKind::InternalError, m_name, failure.what()});
    } catch (...) {
        m_run.m_close_failures.push_back(
            Stop{StopKind::InternalError, m_name, "an unknown exception in its close"});
    }
}

void OpenFile::fail(HostError error) const {
    throw_host_error(error, m_name, m_path);
}

OpenedFile open_or_stop(std::string_view name, const std::string& path,
                        std::initializer_list<FileAccess> tries, FileCreation creation,
                        FileFacts facts, FileRole role) {
    OpenedFile opened = open_file(path, tries, creation, facts, role);
    if (opened.handle == no_file)
        throw_host_error(opened.error, name, path);
    return opened;
}

void refuse_if_open(const Run& run, OpenedFile& opened, std::string_view name,
                    const std::string& path) {
    // For this test to find a match, the new file must not be registered yet.
    if (run.holder_of(opened)) {
        close_file(opened.handle);
        throw Stop{StopKind::FileAlreadyOpen, std::string(name), path};
    }
}

namespace {
bool access_can_take(LockKind kind, FileAccess access) {
    return kind == LockKind::Shared ? access != FileAccess::WriteOnly
                                    : access != FileAccess::ReadOnly;
}
} // namespace

void lock_or_stop(Run& run, OpenedFile& opened, std::string_view name, const std::string& path,
                  LockKind kind) {
    // A device or a pipe has no contents for two runs to spoil (and /dev/null is everyone's).
    if (!opened.regular || !access_can_take(kind, opened.access))
        return;
    HostError error = 0;
    // The first try does not wait, which leaves room to recognise the run's own lock and to print
    // the waiting note before the second call blocks.
    LockResult result = lock_file(opened.handle, kind, false, error);
    // Only a lock in the way asks which file this is (on Windows a query of its own): a reader
    // of a file this run writes would otherwise wait for itself for ever.
    if (result == LockResult::Busy && kind == LockKind::Shared && run.holder_of(opened))
        return;
    if (result == LockResult::Busy) {
        run.note_once(Run::Note::Waiting, name);
        result = lock_file(opened.handle, kind, true, error);
    }
    // These checks follow both tries: the waiting call can end as Unsupported or Failed too.
    if (result == LockResult::Unsupported)
        run.note_once(Run::Note::Unlocked, name);
    if (result == LockResult::Failed) {
        close_file(opened.handle);
        throw_host_error(error, name, path);
    }
}

} // namespace signupkit
