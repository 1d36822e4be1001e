/*
 * Starts several runs of one program at the same moment and checks that they leave what the same
 * number of runs in a row would. A case is first run once on a board of its own for a reference,
 * then run_at_once runs it on fresh boards, once behind the test's lock and once freely, and the
 * results are compared piece by piece. Passwords are masked out of a notice run's files before
 * comparing, and their order is checked apart. The host supplies the lock, the board's contents,
 * the cases and the time limits.
 */
#include "locks_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace e2e;
namespace fs = std::filesystem;

namespace locks {

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls the runs in turn against one shared deadline. The clock is read only while a run has not
// yet spoken, so a line already written counts even when the deadline has passed. A run that ends
// without waiting is polled until the deadline and then gives false.
bool all_say_waiting(const std::vector<std::unique_ptr<Started>>& runs, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (const auto& run : runs)
        while (run->err().find(waiting_text) == std::string::npos)
            if (Clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void expect_only_waiting_lines(std::string_view program, std::string_view err,
                               std::string_view first_file) {
    std::size_t named_first = 0;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t end = err.find('\n', at);
        // On a last line without a newline, end is npos and the huge count is clamped to what is
        // left.
        std::string_view line = err.substr(at, end - at);
        at = end == std::string_view::npos ? err.size() : end + 1;
        EXPECT_TRUE(line.starts_with(std::string(program) + ": ") && line.ends_with(waiting_text))
            << line;
        // The whole line must match, as in "welcomer: letter.txt" followed by waiting_text, so a
        // wait at a later file is allowed but not counted here.
        named_first += line == std::string(program) + ": " + std::string(first_file) +
                                   std::string(waiting_text);
    }
    if (!first_file.empty()) {
        EXPECT_EQ(named_first, 1u) << err;
    }
}

// GoogleTest finds this by the argument's namespace and shows the program's name in place of the
// raw bytes of the Case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.program;
}

Outcome run_at_once(const Board& board, const Case& c, bool hold) {
    Outcome outcome;
    // The lock is taken before any run starts, or an early run could pass the first file without
    // waiting.
    auto lock = std::make_unique<HeldLock>(board.root / c.first_path);
    if (!hold)
        lock.reset();
    std::vector<std::unique_ptr<Started>> runs;
    for (int i = 0; i < runs_at_once; ++i)
        runs.push_back(std::make_unique<Started>(board, c.program, c.args));
    if (hold) {
        // A failed wait is only recorded, so the lock is still let go and the runs are still
        // collected.
        EXPECT_TRUE(all_say_waiting(runs, patience.to_say_waiting))
            << c.program << " runs did not wait";
        lock.reset();
    }
    // One deadline covers all the runs together, so a hang costs to_end seconds once and not once
    // per run.
    auto deadline = Clock::now() + std::chrono::seconds(patience.to_end);
    for (auto& run : runs) {
        outcome.exit_codes.push_back(run->wait(deadline));
        outcome.outs.push_back(run->out());
        outcome.errs.push_back(run->err());
    }
    // Read only after every run has been waited for, in the order of c.outputs, by which the
    // checks index files.
    for (const auto& output : c.outputs)
        outcome.files.push_back(file_bytes(board.root / output));
    return outcome;
}

namespace {

/// What one run leaves: its outputs before and after, and its standard output.
struct OneRun {
    std::vector<std::string> before, after;
    std::string out;
};

OneRun run_once(const Board& board, const Case& c) {
    OneRun one;
    for (const auto& output : c.outputs)
        one.before.push_back(file_bytes(board.root / output));
    RunResult result = board.run(c.program, {.args = c.args});
    // GoogleTest's ASSERT macros need a void function, so a failed run is noted and the outputs
    // are still read.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const auto& output : c.outputs)
        one.after.push_back(file_bytes(board.root / output));
    one.out = result.out;
    return one;
}

void expect_as_in_a_row(const Case& c, const OneRun& one, const Outcome& outcome) {
    for (int i = 0; i < runs_at_once; ++i) {
        EXPECT_EQ(outcome.exit_codes[i], 0) << outcome.errs[i];
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which can be very
        // large.
        EXPECT_TRUE(outcome.outs[i] == one.out) << "standard output of run " << i;
    }
    for (std::size_t f = 0; f < c.outputs.size(); ++f) {
        SCOPED_TRACE(c.outputs[f].string());
        const std::string& got = outcome.files[f];
        if (c.kind == Output::Afresh) {
            EXPECT_TRUE(got == one.after[f])
                << got.size() << " bytes, one run leaves " << one.after[f].size();
            continue;
        }
        const std::string& before = one.before[f];
        ASSERT_TRUE(one.after[f].starts_with(before));
        std::string_view added = std::string_view(one.after[f]).substr(before.size());
        // With nothing added, the size and slice checks below would pass without proving anything.
        ASSERT_FALSE(added.empty());
        // With 30 old bytes and 100 added by one run, three runs must leave 330, cut at 30, 130
        // and 230. The size is settled first because substr throws when its start lies past the
        // end.
        ASSERT_EQ(got.size(), before.size() + runs_at_once * added.size());
        EXPECT_TRUE(got.starts_with(before));
        for (int i = 0; i < runs_at_once; ++i)
            EXPECT_TRUE(std::string_view(got).substr(before.size() + i * added.size(),
                                                     added.size()) == added)
                << "run " << i << " of the " << runs_at_once << " is not whole";
    }
}

} // namespace

// Counts on every line, the last included, ending in CRLF. A 50-character applicant line keeps its
// first 42 characters in text, followed by "#", and its last 8 go to drawn.
Passwords report_passwords(std::string_view report) {
    Passwords out;
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find("\r\n", at);
        std::string_view line = report.substr(at, end - at);
        at = end + 2;
        // Headings stay whole and get no "#", so a long one is not mistaken for an applicant's
        // line with a password.
        bool heading = line.starts_with("User Password Change Report for ") || line == " " ||
                       line.starts_with("UserID");
        if (!heading && line.size() > 42) {
            out.drawn.emplace_back(line.substr(42));
            line = line.substr(0, 42);
        }
        out.text.append(line).append(heading ? "" : "#").append("\r\n");
    }
    return out;
}

// "WILL BE: ABC" and its CRLF become "WILL BE: #" and the same CRLF, with "ABC" in drawn: the next
// piece starts at the line end, not after it. Text without the marker comes back unchanged.
Passwords letter_passwords(std::string_view letters) {
    constexpr std::string_view marker = "YOUR NEW PASSWORD WILL BE: ";
    Passwords out;
    std::size_t at = 0;
    for (std::size_t found; (found = letters.find(marker, at)) != std::string_view::npos;) {
        std::size_t start = found + marker.size(), end = letters.find("\r\n", start);
        out.text.append(letters.substr(at, start - at)).append("#");
        out.drawn.emplace_back(letters.substr(start, end - start));
        at = end;
    }
    out.text.append(letters.substr(at));
    return out;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

void share_the_index(const Board& board) {
    fs::remove(board.work / "userid.dta");
    fs::copy_file(board.hostsys / "userid.dta", board.hostsys / "full.dta");
    fs::rename(board.hostsys / "full.dta", board.hostsys / "userid.dta");
    // Creating a hard link fails when the name exists, so the working directory's own userid.dta
    // had to go first.
    fs::create_hard_link(board.hostsys / "userid.dta", board.work / "userid.dta");
}

} // namespace locks

using namespace locks;

class RunsAtOnce : public ::testing::TestWithParam<Case> {};

// K runs wait for the test's lock, each saying so once, and go on together when it lets go; then
// K runs started together freely. Both leave what K runs in a row leave: the old text and K
// times the new text of one run (appended files), or what one run leaves (files written afresh
// or from record 1 up); the same standard output as one run, and no other line on standard
// error than waiting lines.
TEST_P(RunsAtOnce, LeaveWhatRunsInARowLeave) {
    const Case& c = GetParam();
    OneRun one;
    {
        // The reference run has a board to itself, so its output does not become old text for the
        // runs at once. The comparison relies on fill_board giving the same contents for the same
        // number of applicants.
        Board board;
        fill_board(board, c.signups);
        one = run_once(board, c);
    }
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        fill_board(board, c.signups);
        Outcome outcome = run_at_once(board, c, hold);
        expect_as_in_a_row(c, one, outcome);
        // Only behind the held lock is a wait at the first file certain; free runs may or may not
        // meet there.
        for (const auto& err : outcome.errs)
            expect_only_waiting_lines(c.program, err, hold ? c.first_file : "");
    }
}

// The program's name becomes the test's name, so it must be unique among the cases.
INSTANTIATE_TEST_SUITE_P(EachProgram, RunsAtOnce, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.program; });

// K password runs at once: K whole report sections and K whole sets of letters, the letters of
// each set carrying the passwords of one section in its order.
TEST(RunsAtOnce, PasswordNoticesLeaveWholeSectionsAndLetterSets) {
    const int signups = 3000;
    Board once;
    fill_board(once, signups);
    ASSERT_EQ(once.run("passnotice").exit_code, 0);
    Passwords one_report = report_passwords(once.read("password.dat").substr(old_text.size()));
    Passwords one_letters = letter_passwords(once.read("usrltr.txt").substr(old_text.size()));
    ASSERT_EQ(one_report.drawn.size(), static_cast<std::size_t>(signups));
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held lock" : "free running");
        Board board;
        fill_board(board, signups);
        // Built by hand because table_cases leaves passnotice out. The order of the outputs
        // matters: files[0] is read below as the report and files[1] as the letters.
        Case c{"passnotice",
               signups,
               {},
               "c:\\hostsys\\bbssup.txt",
               "drive/hostsys/BBSSUP.TXT",
               {"work/password.dat", "work/usrltr.txt"},
               Output::Appended};
        Outcome outcome = run_at_once(board, c, hold);
        for (int i = 0; i < runs_at_once; ++i) {
            EXPECT_EQ(outcome.exit_codes[i], 0) << outcome.errs[i];
            expect_only_waiting_lines("passnotice", outcome.errs[i], hold ? c.first_file : "");
        }
        // Stops here if the old text is gone, since cutting it off a shorter file would throw.
        ASSERT_TRUE(outcome.files[0].starts_with(old_text) &&
                    outcome.files[1].starts_with(old_text));
        Passwords report =
            report_passwords(std::string_view(outcome.files[0]).substr(old_text.size()));
        Passwords letters =
            letter_passwords(std::string_view(outcome.files[1]).substr(old_text.size()));
        EXPECT_TRUE(report.text == repeated(one_report.text, runs_at_once));
        EXPECT_TRUE(letters.text == repeated(one_letters.text, runs_at_once));
        // Equal only if the runs wrote their letter sets in the same order as their report
        // sections.
        EXPECT_TRUE(letters.drawn == report.drawn);
        // Three runs of 3000 applicants must give 9000 passwords; two short lists could otherwise
        // agree.
        EXPECT_EQ(report.drawn.size(), static_cast<std::size_t>(runs_at_once * signups));
    }
}

// Every program started together, twice over, on one board (the screens in c:\hostsys): no
// deadlock, every run ends in time.
TEST(RunsAtOnce, EveryProgramTwiceOverFinishes) {
    Board board;
    fill_board(board, 5000);
    share_the_index(board);
    std::vector<std::unique_ptr<Started>> runs;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases()) {
            runs.push_back(std::make_unique<Started>(board, c.program, c.args));
            // cases() has no passnotice, so it is started beside welcomer, once a round.
            if (c.program == "welcomer")
                runs.push_back(std::make_unique<Started>(board, "passnotice"));
        }
    auto deadline = Clock::now() + std::chrono::seconds(patience.to_end);
    for (auto& run : runs)
        EXPECT_EQ(run->wait(deadline), 0) << run->err();
}
