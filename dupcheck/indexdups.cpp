// indexdups: reports candidates of userid.dup who resemble a user indexed under another name.

#include "blocks.h"
#include "hits.h"
#include "program.h"
#include "signup_file.h"
#include "text_writer.h"

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: indexdups\n"
    "Pairs every candidate of userid.dup with every user of userid.dta whose name differs and\n"
    "writes cuposdup.rpt afresh: a block for every pair with the same birthday, the same phone4\n"
    "or the same first 4 characters of the street address. No heading; no hits, empty report.\n"
    "Takes no arguments. See indexdups(1).\n";

// The benchmark's reference build screens with the nested loop; the program uses the fast path.
constexpr Enumeration enumeration = DUPCHECK_NESTED ? Enumeration::Nested : Enumeration::Fast;

static void screen_candidates() {
    auto report = TextWriter::open("cuposdup.rpt", TextMode::Write);
    auto index = IndexFile::open("userid.dta");
    auto candidates = IndexFile::open("userid.dup");
    for_each_candidate_hit(candidates, index, enumeration,
                           [&](const CandidateHit& hit) { write_candidate_block(report, hit); });
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"indexdups", help_text}, screen_candidates);
}
