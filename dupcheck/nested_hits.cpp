// The nested loop of the old programs, over the same screen descriptions as the enumeration.

#include "hits.h"
#include "screens.h"

namespace signupkit {

namespace {
template <class Screen>
void nested(typename Screen::OuterFile& outer_file, IndexFile& index,
            const std::function<void(const typename Screen::Hit&)>& sink) {
    typename Screen::Outer outer;
    IndexRecord user;
    for (std::uint64_t r = 1;; ++r) {
        ReadResult outer_read = Screen::read(outer_file, r, outer);
        if (outer_read.found_nothing())
            break;
        // The outer keys and whatever the pair test needs are taken once per outer record, as they
        // stay the same through the whole pass over the index.
        Keys keys = Screen::outer_keys(outer);
        typename Screen::Kept kept;
        Screen::keep(kept, outer);
        for (std::uint64_t j = 1;; ++j) {
            ReadResult inner = index.read(j, user);
            if (inner.found_nothing())
                break;
            if (Screen::pair_counts(kept, user)) {
                Keys user_keys = index_keys<Screen>(user);
                // The position in Keys doubles as the DupTest value, so the two orders must agree.
                // A pair that matches on birthday and address gives two hits, t = 0 and then t =
                // 2.
                for (std::size_t t = 0; t < 3; ++t)
                    if (keys[t] == user_keys[t])
                        sink({r, outer, j, user, static_cast<DupTest>(t)});
            }
            // A short record is still compared, then ends the pass; the outer loop does likewise,
            // so a short last outer record still meets the whole index.
            if (inner.came_up_short())
                break;
        }
        if (outer_read.came_up_short())
            break;
    }
}
} // namespace

void for_each_signup_hit_nested(SignupFile& signups, IndexFile& index, const SignupHitSink& sink) {
    nested<SignupScreen>(signups, index, sink);
}

void for_each_candidate_hit_nested(IndexFile& candidates, IndexFile& index,
                                   const CandidateHitSink& sink) {
    nested<CandidateScreen>(candidates, index, sink);
}

} // namespace signupkit
