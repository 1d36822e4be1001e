#pragma once
// One run of a program: the files it holds open, the failures of files that closed themselves,
// and the notes it has written on standard error.

#include "stop.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace signupkit {

class OpenFile;
struct OpenedFile;

/// run_body() makes the run and hands it to the body; every file is opened in a run, which
/// outlives it.
class Run {
public:
    /// `program` names the run in the notes that the file layer writes on standard error.
    explicit Run(std::string_view program) : m_program(program) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    /// The program's name, which begins every line the run writes on standard error.
    const std::string& program() const { return m_program; }

    /// Flushes every file open for writing and closes every open file, in the order they were
    /// opened. Stops on the first failing flush, after closing all the others.
    void close_all_files();
    /// Failures of files that closed themselves on destruction (at the end of the body or while
    /// a stop unwound); run_body() reports them.
    std::vector<Stop> take_close_failures();

    /// The file of this run that is the file `opened` names (not yet registered), or nullptr.
    /// Fetches the identities that the opens did not give (on Windows a query each, so asked
    /// only by writers' opens and by a reader whose lock is in the way).
    const OpenFile* holder_of(OpenedFile& opened) const;

    enum class Note {
        Waiting,      ///< "waiting for another run to finish with this file"
        Unlocked,     ///< "this file system has no locks; going on unlocked"
        CreatedEmpty, ///< "not found, created empty (HOST PATH)": an input that did not exist
        MadePrivate,  ///< "others had access; made owner-only (HOST PATH)"
    };
    /// "PROGRAM: NAME: TEXT" on standard error, once per name and kind of note in the run: a
    /// letter body opened for every letter says it once, not once per letter. `path`, when
    /// given, follows in parentheses.
    void note_once(Note note, std::string_view name, std::string_view path = {});

private:
    friend class OpenFile;
    std::string m_program;
    std::vector<OpenFile*> m_files;
    std::vector<Stop> m_close_failures;
    std::set<std::string> m_noted[4]; ///< the names given each Note so far
};

} // namespace signupkit
