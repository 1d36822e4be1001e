#pragma once
// Fellegi-Sunter weights in integer hundredths of a bit: log2(m/u) per field and level, the
// prior log2(1/index size). Every weight is an exact function of integers, computed with
// integers alone, so that the same data gives the same bytes on every host.

#include "person.h"

#include <array>
#include <cstdint>

namespace signupkit::likely {

/// round(100 * log2(p / q)) for p, q >= 1, in integers (a table of 2^(k/100)).
std::int32_t log2_hundredths(std::uint64_t p, std::uint64_t q);
/// round(100 * log2(p1 p2 / (q1 q2))).
std::int32_t log2_hundredths(std::uint64_t p1, std::uint64_t p2, std::uint64_t q1,
                             std::uint64_t q2);

/// Random pairs drawn to measure u, and the records sampled on each side to draw them from.
inline constexpr std::uint32_t u_pairs_drawn = 100000;
inline constexpr std::uint32_t u_sample_records = 4096;
/// Below this many index records u comes from the shipped table.
inline constexpr std::uint64_t least_index_for_measured_u = 2000;
/// The seed of the draw.
inline constexpr std::uint64_t u_seed = 20261231;

using LevelCounts = std::array<std::array<std::uint32_t, level_count>, field_count>;

class Weights {
public:
    /// Shipped u table (small index): `index_records` gives the prior alone.
    static Weights shipped(std::uint64_t index_records);
    /// u of each level but "same" measured: `counts` of the `drawn` random pairs; u of "same"
    /// from the agreeing value's frequency among the `index_records`.
    static Weights measured(std::uint64_t index_records, const LevelCounts& counts,
                            std::uint32_t drawn);

    /// The weight of a level other than "same"/"identical" (0 for blank and unused).
    std::int32_t weight(Field field, Level level) const;
    /// The weight of "same" on a value held by `frequency` index records.
    std::int32_t same_weight(Field field, std::uint32_t frequency) const;
    /// The best weight of a name level other than "same" and "swapped".
    std::int32_t best_name_weight() const { return m_best_name_weight; }
    std::int32_t prior() const { return m_prior; }
    bool is_measured() const { return m_measured; }

private:
    bool m_measured = false;
    std::uint64_t m_index_records = 1;
    std::int32_t m_prior = 0;
    std::int32_t m_best_name_weight = 0;
    void take_best_name_weight();
    std::array<std::array<std::int32_t, level_count>, field_count> m_weight{};
};

} // namespace signupkit::likely
