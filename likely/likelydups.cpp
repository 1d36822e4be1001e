// likelydups: the applicants (or candidates, or users) who are probably someone the board
// already knows, best first, each pair with the reason, field by field.

#include "date_text.h"
#include "memory_budget.h"
#include "command_line.h"
#include "program.h"
#include "report.h"
#include "row_output.h"
#include "screen.h"
#include "signup_file.h"
#include "text_writer.h"

#include <memory>

using namespace signupkit;
using namespace signupkit::likely;

constexpr std::string_view help_text =
    "Usage: likelydups [--candidates|--within] [--top K] [--likely BITS]\n"
    "                  [--review BITS] [--csv|--json] [--xlsx FILE]\n"
    "Screens the applicants of c:\\hostsys\\bbssup.txt (--candidates: userid.dup;\n"
    "--within: userid.dta itself) against the users of userid.dta and writes\n"
    "likedup.rpt afresh: the pairs that are probably one person, LIKELY then REVIEW,\n"
    "best first, with each field's level and weight in bits. --top K: at most K\n"
    "users per applicant (default 3); --likely, --review: the thresholds in bits\n"
    "(default 10 and 0); --csv, --json: the pairs on standard output too; --xlsx\n"
    "FILE: in a workbook. SIGNUPKIT_MEMORY (default 64M) bounds its memory.\n"
    "See likelydups(1).\n";

namespace {

// Presents the signup file to screen() as the side being screened, converting each record to the
// common Shown form. It holds only a reference, so the file must outlive it.
class SignupSide : public NewSide {
public:
    explicit SignupSide(SignupFile& file) : m_file(file) {}
    std::uint64_t records() override {
        // Rounded up, so that a shorter last record counts too: if records had 100 bytes, a file
        // of 250 would give (250 + 99) / 100 = 3.
        return (m_file.file().size() + signup_record_length - 1) / signup_record_length;
    }
    bool read(std::uint64_t n, Shown& into) override {
        SignupRecord record;
        // When nothing is found, the caller's record is left as it was; otherwise shown_of
        // overwrites all of it, with blanks for phone4, which a signup lacks.
        if (m_file.read(n, record).found_nothing())
            return false;
        into = shown_of(record);
        return true;
    }

private:
    SignupFile& m_file;
};

// The same role for a file in the user index format. Its reader fills a Shown directly, so no
// conversion step is needed. Used for userid.dup and, under --within, for userid.dta.
class IndexSide : public NewSide {
public:
    explicit IndexSide(IndexFile& file) : m_file(file) {}
    std::uint64_t records() override {
        return (m_file.file().size() + index_record_length - 1) / index_record_length;
    }
    bool read(std::uint64_t n, Shown& into) override { return !m_file.read(n, into).found_nothing(); }

private:
    IndexFile& m_file;
};

// The report (and rows) of one screening; the input files are open.
void write_report(Run& run, const Options& options, NewSide& news, IndexFile& index) {
    // Opened last, so that a failing open before it leaves an old report as it was.
    auto out = TextWriter::open(run, "likedup.rpt", TextMode::Write);
    Report report(out, options.settings);
    report.heading(date_text());
    RowOutput rows(options.rows, options.workbook);
    // Pairs are written as screen() hands them over, each to the report and to the optional rows,
    // so both outputs list them in the same order. The footer has to wait for the Outcome, which
    // exists only once the screening has returned.
    Outcome outcome = screen(news, index, options.settings, [&](const Pair& pair, std::int32_t prior) {
        report.pair(pair, prior);
        rows.write(pair_row(pair));
    }, "likedup.rpt");
    report.footer(outcome);
    rows.finish();
}

void screen_likely(Run& run, Options& options) {
    // The memory limit comes from the environment and not from an option, so it is added here,
    // before any file is opened.
    options.settings.budget = screening_budget_from_environment();
    // In each case the input files are locals declared before the side that refers to them, and
    // they stay open until write_report returns.
    switch (options.settings.mode) {
    case Mode::Signups: {
        auto signups = SignupFile::open(run);
        auto index = IndexFile::open(run, "userid.dta");
        SignupSide side(signups);
        write_report(run, options, side, index);
        break;
    }
    case Mode::Candidates: {
        auto candidates = IndexFile::open(run, "userid.dup");
        auto index = IndexFile::open(run, "userid.dta");
        IndexSide side(candidates);
        write_report(run, options, side, index);
        break;
    }
    case Mode::Within: {
        auto index = IndexFile::open(run, "userid.dta");
        // One IndexFile plays both parts here: the side reads the records to screen through the
        // same object that is passed on as the known users.
        IndexSide side(index);
        write_report(run, options, side, index);
        break;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    ProgramInfo info{"likelydups", help_text, option_table};
    Options options;
    // A value here means the program ends at once with that exit code, before any file is opened.
    // Otherwise the lambda has filled options, which the body then uses by reference.
    if (std::optional<int> exit_code = read_command_line(
            argc, argv, info, [&](const CommandLine& line) { return take_options(line, options); }))
        return *exit_code;
    return run_body(info, [&](Run& run) { screen_likely(run, options); });
}
