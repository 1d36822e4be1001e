#pragma once
// The hits of the two duplicate screens: every (outer record, index record, test) that holds,
// in the order of the nested loop (outer record order, index record order, test order).
// Enumerating them is kept apart from writing the report, so that the enumeration and the
// nested loop it must equal share the block writers.

#include "records.h"
#include "signup_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace signupkit {

/// The three tests, in the order their blocks are written for one pair.
enum class DupTest { Birthday, Phone4, Address };

/// Compared characters at the start of the street address.
inline constexpr std::size_t signup_address_prefix = 3;
inline constexpr std::size_t candidate_address_prefix = 4;

/// What the enumeration itself may hold in memory (tables, collected hits, its buffers), in
/// bytes; the programs give it their budget less what the rest of the process holds.
inline constexpr std::size_t default_screening_budget = std::size_t{56} << 20;

/// signupdups: sign-up record r of c:\hostsys\bbssup.txt against index record j of userid.dta.
struct SignupHit {
    std::uint64_t signup_number;
    const SignupRecord& signup;
    std::uint64_t index_number;
    const IndexRecord& index;
    DupTest test;
};
using SignupHitSink = std::function<void(const SignupHit&)>;

/// indexdups: candidate record i of userid.dup against index record j of userid.dta.
struct CandidateHit {
    std::uint64_t candidate_number;
    const IndexRecord& candidate;
    std::uint64_t index_number;
    const IndexRecord& index;
    DupTest test;
};
using CandidateHitSink = std::function<void(const CandidateHit&)>;

/// How a screening ran, for the tests and the benchmark.
struct ScreeningRun {
    enum class Tables {
        None,  ///< the outer file had no record: the index was not read
        Index, ///< the index in one table, the outer file streamed once
        Outer, ///< the outer file in tables, chunk by chunk, the index streamed once per chunk
    } tables = Tables::None;
    std::size_t chunks = 0;       ///< outer chunks (Tables::Outer)
    std::size_t cut_chunks = 0;   ///< chunks whose hits did not fit: cut, the rest left to the next
    std::size_t spilled_runs = 0; ///< sorted runs of hits written to scratch files
};

/// Sign-up hits: same birthday (8 bytes); the phone4 rule on the sign-up phone equal to the
/// stored index phone4; the same first 3 address bytes. Names are not looked at. Each file
/// ends at a read that found nothing (not compared) or after one that came up short (compared,
/// NUL-filled). `signups` must read 1016 bytes per record. Holds at most about
/// `memory_budget` bytes whatever the sizes; hits that do not fit go to a scratch file of at
/// most `memory_budget` bytes, whose failures stop the run naming `report_name`; hits that do
/// not fit there either cut the outer side into smaller chunks (more passes over the index).
ScreeningRun for_each_signup_hit(SignupFile& signups, IndexFile& index, const SignupHitSink& sink,
                                 std::size_t memory_budget = default_screening_budget,
                                 std::string_view report_name = "possdup.rpt");

/// Candidate hits: only pairs whose 29-byte names differ; then same birthday (8 bytes), same
/// stored phone4 in both records, the same first 4 address bytes. Files end as for sign-ups.
ScreeningRun for_each_candidate_hit(IndexFile& candidates, IndexFile& index,
                                    const CandidateHitSink& sink,
                                    std::size_t memory_budget = default_screening_budget,
                                    std::string_view report_name = "cuposdup.rpt");

/// The reference: every outer record against every index record, the index read again from
/// record 1 for each outer record, nothing held but the two records. The same hits in the
/// same order as the two above; kept for the tests and the benchmark, not used by the programs.
void for_each_signup_hit_nested(SignupFile& signups, IndexFile& index, const SignupHitSink& sink);
void for_each_candidate_hit_nested(IndexFile& candidates, IndexFile& index,
                                   const CandidateHitSink& sink);

} // namespace signupkit
