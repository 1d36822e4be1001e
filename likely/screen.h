#pragma once
// The screening of likelydups: candidate pairs from blocking keys, scored, the best kept per
// new record, given in report order, in bounded memory.
//
// The new records (applicants, candidates, or the index itself) are read in chunks whose
// tables fit the budget: their normalised fields and, sorted by a 64-bit hash, every blocking
// key and every value whose frequency a weight needs. For each chunk the index is streamed
// three times: once to count how many users hold each key and value, once to score the
// candidate pairs that the keys give, and once to fetch the users of the pairs kept. The
// pairs go to a collector that sorts them, spilling sorted runs to scratch files when they
// outgrow their share of the budget, and merges them back in report order.

#include "person.h"
#include "record_file.h"
#include "signup_file.h"
#include "weights.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace signupkit::likely {

enum class Mode {
    Signups,    ///< applicants of c:\hostsys\bbssup.txt against userid.dta
    Candidates, ///< userid.dup against userid.dta
    Within,     ///< userid.dta against itself, each pair once
};

enum class Band : std::uint8_t { Likely, Review };

/// A key value held by more than this many index records gives no pairs.
inline constexpr std::uint32_t most_key_holders = 300;

struct Settings {
    Mode mode = Mode::Signups;
    std::int32_t likely = 0; ///< thresholds, hundredths of a bit
    std::int32_t review = 0;
    std::uint32_t top = 3;
    std::size_t budget = 0; ///< bytes the screening may hold
};

/// One reported pair: both records as shown, the level and weight of every field.
struct Pair {
    std::int32_t score;
    std::uint32_t new_record, old_record;
    Band band;
    std::uint8_t level[field_count];
    std::int16_t weight[field_count];
    Shown new_shown, old_shown;
};

/// Report order: LIKELY before REVIEW, each by score, best first, ties in record order.
bool report_order(const Pair& a, const Pair& b);

struct SkippedKey {
    std::string kind;  ///< "birthday", "phone less one digit", "name sounds", "house and street"
    std::string value; ///< the key's text
    std::uint32_t holders;
};

struct Outcome {
    std::uint64_t new_records = 0, index_records = 0;
    std::uint64_t candidate_pairs = 0; ///< pairs scored
    std::uint64_t pairs[2] = {0, 0};   ///< per band
    bool measured_u = false;
    std::size_t chunks = 0, spilled_runs = 0;
    std::vector<SkippedKey> skipped; ///< sorted by kind and value
};

/// The records on the new side, read by number.
class NewSide {
public:
    virtual ~NewSide() = default;
    virtual std::uint64_t records() = 0;
    /// Record n as shown; false when the read found nothing.
    virtual bool read(std::uint64_t n, Shown& into) = 0;
};

/// Screens and gives every kept pair to `sink` in report order, with the prior. `report_name` names the
/// report in the stops of scratch files.
Outcome screen(NewSide& news, IndexFile& index, const Settings& settings,
               const std::function<void(const Pair&, std::int32_t prior)>& sink,
               std::string_view report_name);

/// What each scored field of a pair reaches, with its weight: the levels and the sum.
struct Scored {
    std::int32_t score;
    bool identical;
    Level level[field_count];
    std::int16_t weight[field_count];
};
/// `same`: the weights of "same" on the new record's name, birthday, phone and address.
Scored score_pair(const Person& a, const Person& b, const std::int32_t (&same)[4],
                  const Weights& weights);
/// score_pair() for a pair that counts only at `least` or more: nothing when it cannot
/// reach it (the names are then compared only as far as that needs). `before_names` is
/// called before the names are compared, once they must be.
std::optional<Scored> score_pair_at_least(const Person& a, const Person& b,
                                          const std::int32_t (&same)[4],
                                          const Weights& weights, std::int32_t least,
                                          const std::function<void()>& before_names = {});

} // namespace signupkit::likely
