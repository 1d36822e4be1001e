#pragma once
// End-to-end helpers: a scratch board (drive C: tree and working directory) and a runner for
// the built programs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    /// Peak resident set of the program (wait4's ru_maxrss), in KiB.
    long max_rss_kb = 0;
    /// True when the run was ended by `kill_when`.
    bool killed = false;
};

struct RunOptions {
    std::vector<std::string> args;
    /// Extra environment; BBS_DRIVE_C is set to the board's drive unless given here ("" unsets).
    std::map<std::string, std::string> env;
    /// Run as this uid/gid (root ignores file modes); 0 keeps the current user.
    unsigned drop_to_uid = 0;
    /// Limit the program's address space (RLIMIT_AS) to this many bytes; 0: no limit.
    std::size_t address_space_limit = 0;
    /// Give the program a pseudo-terminal as standard output.
    bool stdout_tty = false;
    /// Standard output goes to this file (such as /dev/full) instead of being captured.
    std::filesystem::path stdout_file;
    /// Standard output is a pipe whose reading end is closed before the program starts, with
    /// the broken-pipe signal as a shell leaves it (the program's own choice decides).
    bool stdout_unread_pipe = false;
    /// Standard streams (0, 1, 2) that the program starts with closed.
    std::vector<int> closed_streams;
    /// Files may grow to this many bytes (RLIMIT_FSIZE; a write past it fails with EFBIG, as
    /// on a disk that fills); 0: no limit.
    std::uint64_t file_size_limit = 0;
    /// Polled while the program runs; the program is killed with SIGKILL once it returns true.
    std::function<bool()> kill_when;
    /// Run the program's test copy (build/test-host-bin/), whose host makes the faults that the
    /// SIGNUPKIT_TEST_* variables name (tests/fault_host.cpp), in place of build/bin/'s.
    bool test_copy = false;
};

/// A fresh temporary directory holding drive/ (drive C:), drive/hostsys/ and work/ (the
/// working directory of the programs). Removed on destruction.
class Board {
public:
    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    std::filesystem::path root, drive, hostsys, work;

    /// Writes `bytes` to `path` (relative paths are under work/), creating directories.
    /// password.dat and usrltr.txt are made owner-only, as passnotice leaves them.
    void write(const std::filesystem::path& path, std::string_view bytes) const;
    /// The bytes of a file (relative paths under work/); "<missing>" when it does not exist.
    std::string read(const std::filesystem::path& path) const;
    bool exists(const std::filesystem::path& path) const;
    std::filesystem::path at(const std::filesystem::path& path) const;

    /// Makes `path` (relative: under work/) a file whose every write fails as on a full disk,
    /// for the programs this board runs (on Windows their test copies, whose host fails them).
    void make_full_disk_file(const std::filesystem::path& path);

    /// Runs build/bin/PROGRAM in work/ with BBS_DRIVE_C set to drive/.
    RunResult run(std::string_view program, const RunOptions& options = {}) const;

private:
    /// What the fixtures need in the programs' environment.
    std::map<std::string, std::string> m_env;
    /// A fixture needs the test host: run() runs the test copies.
    bool m_test_copy = false;
};

/// A program started in the background in a board's working directory with BBS_DRIVE_C set to
/// its drive; its standard output and error can be read while it runs. Killed at destruction
/// when it is still running.
class Started {
public:
    Started(const Board& board, std::string_view program, std::vector<std::string> args = {});
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    std::string out() const;
    std::string err() const;
    /// The exit code, or -1 when the run has not ended by `deadline` (it is killed then).
    int wait(std::chrono::steady_clock::time_point deadline);

private:
    struct Process; ///< the host's handle on the run and its output files
    std::unique_ptr<Process> m_process;
};

/// The path of a built program, or of its test copy.
std::filesystem::path program_path(std::string_view program, bool test_copy = false);
/// A 1018-byte sign-up record: blanks, with the given fields at their offsets.
struct SignupFields {
    std::string head = "1";
    std::string user_id, name_line2, address, address_line2, phone, birthday;
    std::map<int, std::string> answers; ///< question number to answer
};
std::string signup_record(const SignupFields& fields);
/// Applicant i of a test board: every field filled and told apart by i (user id "USER i",
/// phone "555-123-000i", answer q "answer q of applicant i"), all born on 01/02/65.
SignupFields applicant(int i);
/// Applicants 1 to `count`, as a sign-up file.
std::string applicants(int count);
/// The bytes of a field of a sign-up or index record, by its name in the field tables
/// ("user_id", "answer[2]"); bytes past the end of a short record read as NUL, as the programs
/// read them.
std::string signup_field(std::string_view record, std::string_view name);
std::string index_field(std::string_view record, std::string_view name);
/// A 143-byte index record from its seven fields (each padded with blanks to its width).
std::string index_record(std::string_view name, std::string_view name_line2,
                         std::string_view birthday, std::string_view address,
                         std::string_view address_line2, std::string_view phone,
                         std::string_view phone4);
/// The fields of a 13-line block of a user data report (USERDAT.RPT), each placed at its column.
struct UserdatFields {
    std::string name; ///< after "User Name: ", column 12
    std::string name_line2 = "second line";
    std::string birthday = "01/02/65"; ///< column 53
    std::string address = "1 Elm St";
    std::string address_line2 = "Shelbyville";
    std::string phone = "555-123-4567"; ///< after "Phone Number: ", column 15
};
/// The block, its lines ending in CR LF; lines 6 and 8 to 13 are filler.
std::string userdat_block(const UserdatFields& fields);
/// The line end of every text the programs write.
inline const std::string crlf = "\r\n";
/// A literal's bytes, NULs included.
template <std::size_t N> std::string bytes(const char (&literal)[N]) {
    return {literal, N - 1};
}
/// Text padded with blanks (or cut) to `width`.
std::string pad(std::string_view text, std::size_t width);
/// A `kill_when` that ends a run still going after `limit` (counted from this call), so that a
/// run that would wait for ever, for its own lock say, fails its test instead of hanging it.
std::function<bool()> still_running_after(std::chrono::seconds limit);
/// Long enough for any run of a small board, under the sanitizers or Wine too.
inline constexpr std::chrono::seconds own_lock_limit{60};
/// Today's date text, as the programs write it.
std::string today_text();
/// An unprivileged uid to drop to for permission tests, or 0 when not running as root.
unsigned unprivileged_uid();

} // namespace e2e
