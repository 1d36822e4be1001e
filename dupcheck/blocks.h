#pragma once
// The report blocks of the two duplicate screens: one block per hit, each line a run of items
// with nothing between them, ended by CR LF, the block closed by a line of one blank.

#include "hits.h"
#include "text_writer.h"

namespace signupkit {

/// possdup.rpt: birthday block 3 lines, phone block 4, address block 4. The "New user: " line
/// carries the sign-up user_id and the compared field, the "Old user: " line the index name
/// and its field; phone and address blocks name the match (index phone4, 3 address bytes).
void write_signup_block(TextWriter& report, const SignupHit& hit);

/// cuposdup.rpt: birthday block 4 lines, phone block 4, address block 6. The two user lines
/// carry the names alone; the match line follows them, and the address block adds both
/// addresses whole.
void write_candidate_block(TextWriter& report, const CandidateHit& hit);

} // namespace signupkit
