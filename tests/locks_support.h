#pragma once
// What the tests of runs at once share on every host, and the test each host runs: K runs of
// a program started together, first behind a lock the test holds and then freely, must leave
// what K runs in a row leave. Each host's lock tests give the test's lock, the programs and
// their board.

#include "e2e.h"
#include "host_file.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace locks {

using Clock = std::chrono::steady_clock;

constexpr int runs_at_once = 3;
/// The end of the line a run writes to standard error when it meets another run's lock.
constexpr std::string_view waiting_text = ": waiting for another run to finish with this file";

/// The bytes of a file; empty when it does not exist.
std::string file_bytes(const std::filesystem::path& path);

/// The old text the appended files of a board start with.
inline const std::string old_text = "OLD TEXT FROM AN EARLIER RUN\r\n";

/// A password notice run's text with each password replaced by "#", and the passwords in order.
struct Passwords {
    std::string text;
    std::vector<std::string> drawn;
};
/// Of password.dat: what follows column 42 of an applicant's line is the password.
Passwords report_passwords(std::string_view report);
/// Of the letters: what follows the password line's words.
Passwords letter_passwords(std::string_view letters);
std::string repeated(std::string_view text, int times);
/// The index in the working directory is c:\hostsys\userid.dta (one file, two names), as when
/// the operator runs the screens in c:\hostsys.
void share_the_index(const e2e::Board& board);

/// True once every run has said that it waits, within `seconds`.
bool all_say_waiting(const std::vector<std::unique_ptr<e2e::Started>>& runs, int seconds);

/// Every line of `err` is a waiting line of `program` (runs let go together wait for one another
/// at later files), and `first_file`, when given, is named once.
void expect_only_waiting_lines(std::string_view program, std::string_view err,
                               std::string_view first_file = {});

/// How long K runs may take to say that they wait, and then to end.
struct Patience {
    int to_say_waiting, to_end; ///< seconds
};

enum class Output {
    Appended, ///< K runs leave the old text and the new text of one run K times over
    Afresh,   ///< K runs leave what one run leaves
};

struct Case {
    std::string program;
    int signups; ///< applicants on the board the runs share
    std::vector<std::string> args;
    std::string first_file;                     ///< as the program names it in its waiting line
    std::filesystem::path first_path;           ///< relative to the board's root
    std::vector<std::filesystem::path> outputs; ///< relative to the board's root
    Output kind;
};

void PrintTo(const Case& c, std::ostream* os);

/// What K runs started together leave: their outputs' bytes, and each run's standard output,
/// standard error and exit code (-1: it did not end in time).
struct Outcome {
    std::vector<std::string> files;
    std::vector<std::string> outs, errs;
    std::vector<int> exit_codes;
};

/// Starts K runs of `c` on `board` at once (when `hold`, behind the test's lock on its first
/// file, let go once all of them say that they wait) and gives what they leave.
Outcome run_at_once(const e2e::Board& board, const Case& c, bool hold);

// What each host's lock tests define.

/// The test's own exclusive lock on a file, as another run would hold it, until release() or
/// destruction. A test fails when it cannot be taken.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release();

private:
    signupkit::FileHandle m_handle = signupkit::no_file;
};

/// The programs K runs of which must leave what K runs in a row leave, a case each.
std::vector<Case> cases();
/// Fills a board with every file the cases' programs read, for `signups` applicants.
void fill_board(const e2e::Board& board, int signups);
/// How long the runs may take on this host.
extern const Patience patience;

} // namespace locks
