/*
 * Turns one hit of either duplicate screen into lines of text on the caller's TextWriter. Both
 * entry functions pick their lines by the hit's test, chain the items so they land side by side,
 * and finish through the shared end_block(). Nothing is kept between calls, so blocks stand in the
 * order the calls are made.
 */
#include "blocks.h"

#include <string_view>

namespace signupkit {

namespace {
constexpr std::string_view new_user = "New user: ";
constexpr std::string_view old_user = "Old user: ";

void end_block(TextWriter& report) {
    report.text(" ").line_end();
}

// Gives a view of the first `count` bytes of a record field without copying, so the record must
// outlive the use. The assertion holds the array to candidate_address_prefix at least; `count`
// itself is not checked.
template <std::size_t N> std::string_view prefix(const char (&f)[N], std::size_t count) {
    static_assert(N >= candidate_address_prefix);
    return {f, count};
}
} // namespace

void write_signup_block(TextWriter& report, const SignupHit& hit) {
    const SignupRecord& signup = hit.signup;
    const IndexRecord& index = hit.index;
    // There is no default: a test outside these three cases would write just the closing line.
    switch (hit.test) {
    case DupTest::Birthday:
        report.text(new_user).text(field(signup.user_id)).text(field(signup.birthday)).line_end();
        report.text(old_user).text(field(index.name)).text(field(index.birthday)).line_end();
        break;
    case DupTest::Phone4:
        report.text(new_user).text(field(signup.user_id)).text(field(signup.phone)).line_end();
        report.text(old_user).text(field(index.name)).text(field(index.phone)).line_end();
        report.text("Match on Phone4: ").text(field(index.phone4)).line_end();
        break;
    case DupTest::Address:
        report.text(new_user).text(field(signup.user_id)).text(field(signup.address)).line_end();
        report.text(old_user).text(field(index.name)).text(field(index.address)).line_end();
        report.text("Match on Left Address (3): ")
            .text(prefix(index.address, signup_address_prefix))
            .line_end();
        break;
    }
    end_block(report);
}

void write_candidate_block(TextWriter& report, const CandidateHit& hit) {
    const IndexRecord& candidate = hit.candidate;
    const IndexRecord& index = hit.index;
    report.text(new_user).text(field(candidate.name)).line_end();
    report.text(old_user).text(field(index.name)).line_end();
    // The names are out by now, being the same for all three tests; only the match lines differ.
    switch (hit.test) {
    case DupTest::Birthday:
        report.text("Match on Birthday ").text(field(candidate.birthday)).line_end();
        break;
    case DupTest::Phone4:
        report.text("Match on Phone4 ").text(field(index.phone4)).line_end();
        break;
    case DupTest::Address:
        report.text("Match on Left Addr (4) ")
            .text(prefix(index.address, candidate_address_prefix))
            .line_end();
        report.text("New User Addr. ").text(field(candidate.address)).line_end();
        report.text("Old User Addr. ").text(field(index.address)).line_end();
        break;
    }
    end_block(report);
}

} // namespace signupkit
