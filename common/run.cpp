/*
 * Keeps what the files of one run share: which of them is already open under another name, which
 * notes have been said, and which closes failed. Files are matched by system identity rather than
 * by path, and an identity once fetched is kept for later lookups. Failures on closing are held
 * back until every file has had its turn.
 */
#include "run.h"

#include "open_file.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace signupkit {

namespace {
constexpr std::string_view note_text[] = {
    "waiting for another run to finish with this file",
    "this file system has no locks; going on unlocked",
    "not found, created empty",
    "others had access; made owner-only",
};
} // namespace

void Run::note_once(Note note, std::string_view name, std::string_view path) {
    auto index = static_cast<std::size_t>(note);
    // The set takes a name once per kind of note, so a failed insert means it was already said.
    if (!m_noted[index].emplace(name).second)
        return;
    std::string line = m_program;
    line += ": ";
    line += name;
    line += ": ";
    line += note_text[index];
    if (!path.empty()) {
        line += " (";
        line += path;
        line += ')';
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

const OpenFile* Run::holder_of(OpenedFile& opened) const {
    if (!opened.has_identity) {
        if (file_identity(opened.handle, opened.identity) != 0)
            return nullptr; // a file whose identity cannot be had is no known match
        opened.has_identity = true;
    }
    for (const OpenFile* file : m_files) {
        // A closed file can still be listed here; it has no handle to ask.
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

void Run::close_all_files() {
    std::optional<Stop> failure;
    // Walks a copy of the list, so m_files may change while files close.
    for (OpenFile* file : std::vector<OpenFile*>(m_files)) {
        try {
            file->close();
        } catch (const Stop& stop) {
            // Only the first failure is kept and thrown after the loop; later ones are dropped.
            if (!failure)
                failure = stop;
        }
    }
    if (failure)
        throw *failure;
}

std::vector<Stop> Run::take_close_failures() {
    // Leaves the member empty, so a second call does not report the same failures again.
    return std::exchange(m_close_failures, {});
}

} // namespace signupkit
