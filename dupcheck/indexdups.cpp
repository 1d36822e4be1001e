// indexdups: reports candidates of userid.dup who resemble a user indexed under another name.

#include "blocks.h"
#include "hits.h"
#include "memory_budget.h"
#include "program.h"
#include "signup_file.h"
#include "text_writer.h"

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: indexdups\n"
    "Pairs every candidate of userid.dup with every user of userid.dta whose name\n"
    "differs and writes cuposdup.rpt afresh: a block for every pair with the same\n"
    "birthday, the same phone4 or the same first 4 characters of the street\n"
    "address. No heading; no hits, empty report. SIGNUPKIT_MEMORY (default 64M)\n"
    "bounds its memory. Takes no arguments. See indexdups(1).\n";

// The benchmark's reference build screens with the nested loop.
constexpr bool nested_reference = DUPCHECK_NESTED;

static void screen_candidates(Run& run) {
    // The budget comes first because a malformed SIGNUPKIT_MEMORY throws UsageError here, before
    // cuposdup.rpt is opened for writing and before either data file is opened.
    std::size_t budget = screening_budget_from_environment();
    auto report = TextWriter::open(run, "cuposdup.rpt", TextMode::Write);
    auto index = IndexFile::open(run, "userid.dta");
    auto candidates = IndexFile::open(run, "userid.dup");
    // A hit only refers to its two records, and the enumeration may reuse their storage for the
    // next read, so the block is written within the call.
    auto write = [&](const CandidateHit& hit) { write_candidate_block(report, hit); };
    // Both branches send the same hits in the same order to the same writer. The nested one takes
    // no budget, as it holds just two records at a time.
    if constexpr (nested_reference)
        for_each_candidate_hit_nested(candidates, index, write);
    else
        for_each_candidate_hit(candidates, index, write, budget, "cuposdup.rpt");
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"indexdups", help_text}, screen_candidates);
}
