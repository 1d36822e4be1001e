#pragma once
// The hits of the two duplicate screens: every (outer record, inner record, test) that holds,
// in the order of the nested loop (outer record order, inner record order, test order).
// Enumerating them is kept apart from writing the report, so that the fast enumeration and
// the nested loop it must equal share the block writers.

#include "records.h"
#include "signup_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace signupkit {

/// The three tests, in the order their blocks are written for one pair.
enum class DupTest { Birthday, Phone4, Address };

/// How the hits are found. Both give the same hits in the same order.
enum class Enumeration {
    Fast,   ///< the inner file read once into key tables, the lists of each outer record merged
    Nested, ///< every outer record against every inner record, the inner file read again each time
};

/// What the fast path may hold in memory. An inner file whose tables would need more is
/// screened by the nested loop.
inline constexpr std::size_t default_memory_budget = std::size_t{256} << 20;

/// The memory the fast path needs for an inner file of `index_length` bytes: its
/// ceil(length / 143) records and their three key tables. Above the budget, the nested loop runs.
std::uint64_t fast_path_bytes(std::uint64_t index_length);

/// Compared characters at the start of the street address.
inline constexpr std::size_t signup_address_prefix = 3;
inline constexpr std::size_t candidate_address_prefix = 4;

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

/// Sign-up hits: same birthday (8 bytes); the phone4 rule on the sign-up phone equal to the
/// stored index phone4; the same first 3 address bytes. Names are not looked at. Each loop
/// ends at a read that found nothing (not compared) or after one that came up short (compared,
/// NUL-filled). `signups` must read 1016 bytes per record.
void for_each_signup_hit_nested(SignupFile& signups, IndexFile& index, const SignupHitSink& sink);
/// The same hits, reading the index once; falls back to the nested loop when the index's
/// tables would exceed `memory_budget` bytes. Returns the enumeration that ran.
Enumeration for_each_signup_hit_fast(SignupFile& signups, IndexFile& index,
                                     const SignupHitSink& sink,
                                     std::size_t memory_budget = default_memory_budget);
/// One of the two above.
void for_each_signup_hit(SignupFile& signups, IndexFile& index, Enumeration enumeration,
                         const SignupHitSink& sink);

/// Candidate hits: only pairs whose 29-byte names differ; then same birthday (8 bytes), same
/// stored phone4 in both records, the same first 4 address bytes. Loops end as for sign-ups.
void for_each_candidate_hit_nested(IndexFile& candidates, IndexFile& index,
                                   const CandidateHitSink& sink);
Enumeration for_each_candidate_hit_fast(IndexFile& candidates, IndexFile& index,
                                        const CandidateHitSink& sink,
                                        std::size_t memory_budget = default_memory_budget);
void for_each_candidate_hit(IndexFile& candidates, IndexFile& index, Enumeration enumeration,
                            const CandidateHitSink& sink);

} // namespace signupkit
