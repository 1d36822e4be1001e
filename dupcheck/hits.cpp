#include "hits.h"

#include <array>
#include <cstring>

namespace signupkit {

namespace {
bool same_bytes(const char* a, const char* b, std::size_t count) {
    return std::memcmp(a, b, count) == 0;
}
} // namespace

void for_each_signup_hit_nested(SignupFile& signups, IndexFile& index, const SignupHitSink& sink) {
    SignupRecord signup;
    IndexRecord user;
    for (std::uint64_t r = 1;; ++r) {
        ReadResult outer = signups.read(r, signup);
        if (outer.found_nothing())
            break;
        std::array<char, 4> phone4 = phone4_of(field(signup.phone));
        for (std::uint64_t j = 1;; ++j) {
            ReadResult inner = index.read(j, user);
            if (inner.found_nothing())
                break;
            if (same_bytes(signup.birthday, user.birthday, sizeof user.birthday))
                sink({r, signup, j, user, DupTest::Birthday});
            if (same_bytes(phone4.data(), user.phone4, sizeof user.phone4))
                sink({r, signup, j, user, DupTest::Phone4});
            if (same_bytes(signup.address, user.address, signup_address_prefix))
                sink({r, signup, j, user, DupTest::Address});
            if (inner.came_up_short())
                break;
        }
        if (outer.came_up_short())
            break;
    }
}

void for_each_candidate_hit_nested(IndexFile& candidates, IndexFile& index,
                                   const CandidateHitSink& sink) {
    IndexRecord candidate;
    IndexRecord user;
    for (std::uint64_t i = 1;; ++i) {
        ReadResult outer = candidates.read(i, candidate);
        if (outer.found_nothing())
            break;
        for (std::uint64_t j = 1;; ++j) {
            ReadResult inner = index.read(j, user);
            if (inner.found_nothing())
                break;
            // A user is never reported against a record under the same name.
            if (!same_bytes(candidate.name, user.name, sizeof user.name)) {
                if (same_bytes(candidate.birthday, user.birthday, sizeof user.birthday))
                    sink({i, candidate, j, user, DupTest::Birthday});
                if (same_bytes(candidate.phone4, user.phone4, sizeof user.phone4))
                    sink({i, candidate, j, user, DupTest::Phone4});
                if (same_bytes(candidate.address, user.address, candidate_address_prefix))
                    sink({i, candidate, j, user, DupTest::Address});
            }
            if (inner.came_up_short())
                break;
        }
        if (outer.came_up_short())
            break;
    }
}

void for_each_signup_hit(SignupFile& signups, IndexFile& index, Enumeration enumeration,
                         const SignupHitSink& sink) {
    if (enumeration == Enumeration::Nested)
        for_each_signup_hit_nested(signups, index, sink);
    else
        for_each_signup_hit_fast(signups, index, sink);
}

void for_each_candidate_hit(IndexFile& candidates, IndexFile& index, Enumeration enumeration,
                            const CandidateHitSink& sink) {
    if (enumeration == Enumeration::Nested)
        for_each_candidate_hit_nested(candidates, index, sink);
    else
        for_each_candidate_hit_fast(candidates, index, sink);
}

// Phase 1: the fast enumeration is the nested loop until the key tables exist.
Enumeration for_each_signup_hit_fast(SignupFile& signups, IndexFile& index,
                                     const SignupHitSink& sink, std::size_t) {
    for_each_signup_hit_nested(signups, index, sink);
    return Enumeration::Nested;
}

Enumeration for_each_candidate_hit_fast(IndexFile& candidates, IndexFile& index,
                                        const CandidateHitSink& sink, std::size_t) {
    for_each_candidate_hit_nested(candidates, index, sink);
    return Enumeration::Nested;
}

} // namespace signupkit
