#include "weights.h"

#include <algorithm>
#include <climits>
#include <span>

namespace signupkit::likely {

namespace {

// floor(2^62 * 2^((2k - 1) / 200)) for k = 1 ... 100: the mantissas half way between
// hundredths of a bit.
constexpr std::uint64_t half_steps[100] = {
0x4038e19193ba634eULL, 0x40ab3c8b36d1a02eULL, 0x411e63247b3645c6ULL,
0x419256c7f4735fa8ULL, 0x420718e2bbb0627cULL, 0x427caae4742ec2a1ULL,
0x42f30e3f4fcf89c4ULL, 0x436a446813a0f9b3ULL, 0x43e24ed61c744ab8ULL,
0x445b2f03637b93feULL, 0x44d4e66c82efec6cULL, 0x454f7690babfd2bcULL,
0x45cae0f1f545eb73ULL, 0x46472714cc082394ULL, 0x46c44a808c7f470eULL,
0x47424cbf3ce719e5ULL, 0x47c12f5da1170340ULL, 0x4840f3eb3f6359a4ULL,
0x48c19bfa65875fadULL, 0x494329202d9800d5ULL, 0x49c59cf482ff5dbdULL,
0x4a48f912278137ccULL, 0x4acd3f16b8484bd2ULL, 0x4b5270a2b2fcabadULL,
0x4bd88f597ae326e2ULL, 0x4c5f9ce15e05d262ULL, 0x4ce79ae39a65bf9eULL,
0x4d708b0c6335f361ULL, 0x4dfa6f0ae61faccdULL, 0x4e85489150900d27ULL,
0x4f111954d50f3117ULL, 0x4f9de30db0a0cc31ULL, 0x502ba777302e57b4ULL,
0x50ba684fb5fae590ULL, 0x514a2758bf20a8ddULL, 0x51dae656e9184500ULL,
0x526ca711f749f4ffULL, 0x52ff6b54d8a89c75ULL, 0x539334edad56d3d3ULL,
0x542805adcc5601c2ULL, 0x54bddf69c93f936fULL, 0x5554c3f97a0865e8ULL,
0x55ecb537fcce7290ULL, 0x5685b503bdb0d10cULL, 0x571fc53e7cb220faULL,
0x57bae7cd53a56e02ULL, 0x58571e98bc25a0f0ULL, 0x58f46b8c95979090ULL,
0x5992d0982b36c548ULL, 0x5a324fae3a2d026eULL, 0x5ad2eac4f7b4a897ULL,
0x5b74a3d617460425ULL, 0x5c177cded0cf9b83ULL, 0x5cbb77dfe6f990baULL,
0x5d6096ddad742a00ULL, 0x5e06dbe00f519523ULL, 0x5eae48f2956af9e0ULL,
0x5f56e0246cd0ef2cULL, 0x6000a3886d4767ccULL, 0x60ab95351fcd2aa0ULL,
0x6157b744c52eeb2cULL, 0x62050bd55ca61715ULL, 0x62b39508aa836d6eULL,
0x636355043ee574cfULL, 0x64144df17c7ae557ULL, 0x64c681fd9f511be6ULL,
0x6579f359c3aeabfdULL, 0x662ea43aecfa25d3ULL, 0x66e496da0cad2664ULL,
0x679bcd740953c752ULL, 0x68544a49c59884a4ULL, 0x690e0fa0275cae96ULL,
0x69c91fc01edd7dd2ULL, 0x6a857cf6ade5e085ULL, 0x6b432994ef0d170cULL,
0x6c0227f01d0236f4ULL, 0x6cc27a6199e4ab54ULL, 0x6d842346f6a9c99eULL,
0x6e472501fa8f9227ULL, 0x6f0b81f8aa9cb3efULL, 0x6fd13c95512deb33ULL,
0x709857468590d296ULL, 0x7160d47f33ac3eddULL, 0x722ab6b6a3b63d4fULL,
0x72f6006881f7ccffULL, 0x73c2b414e69e6b7dULL, 0x7490d4405d9b8d8dULL,
0x75606373ee921c97ULL, 0x7631643d24d211edULL, 0x7703d92e176248e3ULL,
0x77d7c4dd7118a124ULL, 0x78ad29e678c08ab1ULL, 0x79840ae91950153dULL,
0x7a5c6a89ea2b9cb6ULL, 0x7b364b7237782d0bULL, 0x7c11b0500a7cb752ULL,
0x7cee9bd6321232c9ULL, 0x7dcd10bc4b22c427ULL, 0x7ead11bec938061aULL,
0x7f8ea19eff188dccULL
};

__extension__ typedef unsigned __int128 Wide;

int top_bit(Wide v) {
    auto high = static_cast<std::uint64_t>(v >> 64), low = static_cast<std::uint64_t>(v);
    return high != 0 ? 127 - __builtin_clzll(high) : low != 0 ? 63 - __builtin_clzll(low) : -1;
}

constexpr std::uint64_t unit = 1000000000000000; // m and shipped u: parts of 10^15

// m: of the true pairs, parts per 10^15 reaching each level of a field where neither value is
// blank, chosen on the generator's tuning seeds 11-13 (and checked on 21-23): the shares
// measured there, then lowered level by level for partial agreement (close, near, one slip,
// street alike...) and for "differs" where that raised the F1 of LIKELY+REVIEW
// (bench/fit_likely.py does it again). The shares alone score strangers who agree on two
// fields above the REVIEW line: the fields of one sign-up are not independent (a sign-up
// makes at most one drastic change, so a moved address rarely comes with a blank phone), and
// only the table can say so. "swapped" is raised for the same reason: strangers almost never
// reach it. u: shipped, for an index too small to measure it, in the same unit. "one word"
// (the same surname, another first name) is what twins and households reach and what a
// sign-up of the same person almost never does: its m is set so low that it outweighs the
// other three fields agreeing.
struct LevelShare {
    Level level;
    std::uint64_t m, u;
};
constexpr std::uint64_t per_cent = 10000000000000; // of the unit, 10^15
constexpr LevelShare name_shares[] = {
    {Level::Same, 3870 * per_cent / 100, 3 * per_cent / 100},
    {Level::Swapped, 1250 * per_cent / 100, per_cent / 1000},
    {Level::Close, 584 * per_cent / 100, 2 * per_cent / 10},
    {Level::TwoNames, 2 * per_cent / 100, per_cent / 1000},
    {Level::Near, 90 * per_cent / 100, 4 * per_cent / 100},
    {Level::PartlyClose, 27 * per_cent / 100, per_cent / 10},
    {Level::Partial, 1, 3 * per_cent},
    {Level::Faint, 2 * per_cent / 100, 2 * per_cent},
    {Level::Differs, 257 * per_cent / 100, 9347 * per_cent / 100},
};
constexpr LevelShare birthday_shares[] = {
    {Level::Same, 7815 * per_cent / 100, per_cent / 200},
    {Level::Slip, 886 * per_cent / 100, per_cent / 5},
    {Level::DayMonthSwapped, 168 * per_cent / 100, per_cent / 200},
    {Level::SameDayMonth, 20 * per_cent / 100, per_cent / 3},
    {Level::TwoSlips, 55 * per_cent / 100, per_cent},
    {Level::Differs, per_cent / 160000, 9896 * per_cent / 100},
};
constexpr LevelShare phone_shares[] = {
    {Level::Same, 9210 * per_cent / 100, per_cent / 1000},
    {Level::Slip, 224 * per_cent / 100, per_cent / 100},
    {Level::SameLast4, 38 * per_cent / 100, per_cent / 10},
    {Level::Differs, 92 * per_cent / 100, 9989 * per_cent / 100},
};
constexpr LevelShare address_shares[] = {
    {Level::Same, 5836 * per_cent / 100, per_cent / 200},
    {Level::Close, 1793 * per_cent / 100, per_cent / 100},
    {Level::StreetAlike, 146 * per_cent / 100, per_cent},
    {Level::NumberOnly, 21 * per_cent / 100, per_cent / 2},
    {Level::Differs, 301 * per_cent / 100, 9849 * per_cent / 100},
};

std::span<const LevelShare> shares_of(Field field) {
    switch (field) {
    case Field::Name: return name_shares;
    case Field::Birthday: return birthday_shares;
    case Field::Phone: return phone_shares;
    case Field::Address: return address_shares;
    default: return {};
    }
}

const LevelShare* share_of(Field field, Level level) {
    for (const LevelShare& s : shares_of(field))
        if (s.level == level)
            return &s;
    return nullptr;
}

} // namespace

std::int32_t log2_hundredths(std::uint64_t p1, std::uint64_t p2, std::uint64_t q1,
                             std::uint64_t q2) {
    Wide P = Wide{std::max<std::uint64_t>(p1, 1)} * std::max<std::uint64_t>(p2, 1);
    Wide Q = Wide{std::max<std::uint64_t>(q1, 1)} * std::max<std::uint64_t>(q2, 1);
    int e = top_bit(P) - top_bit(Q);
    if (e >= 0)
        Q <<= e;
    else
        P <<= -e;
    if (P < Q) { // then 2^(e-1) <= p/q < 2^e
        --e;
        P <<= 1;
    }
    // Q <= P < 2Q; 64 bits of each are more than the table tells apart.
    while (top_bit(Q) > 64) {
        P >>= 1;
        Q >>= 1;
    }
    auto mantissa = static_cast<std::uint64_t>((P << 62) / Q); // in [2^62, 2^63)
    std::int32_t hundredths = 0;
    while (hundredths < 100 && mantissa >= half_steps[hundredths])
        ++hundredths;
    return 100 * e + hundredths;
}

std::int32_t log2_hundredths(std::uint64_t p, std::uint64_t q) { return log2_hundredths(p, 1, q, 1); }

void Weights::take_best_name_weight() {
    m_best_name_weight = INT32_MIN;
    for (const LevelShare& s : name_shares)
        if (s.level != Level::Same && s.level != Level::Swapped)
            m_best_name_weight = std::max(m_best_name_weight, weight(Field::Name, s.level));
}

Weights Weights::shipped(std::uint64_t index_records) {
    Weights w;
    w.m_index_records = std::max<std::uint64_t>(index_records, 1);
    w.m_prior = -log2_hundredths(w.m_index_records, 1);
    for (Field f : scored_fields)
        for (const LevelShare& s : shares_of(f))
            w.m_weight[static_cast<std::size_t>(f)][static_cast<std::size_t>(s.level)] =
                log2_hundredths(s.m, s.u);
    w.take_best_name_weight();
    return w;
}

Weights Weights::measured(std::uint64_t index_records, const LevelCounts& counts,
                          std::uint32_t drawn) {
    Weights w = shipped(index_records);
    w.m_measured = true;
    for (Field f : scored_fields)
        for (const LevelShare& s : shares_of(f)) {
            // No u below 1 / (pairs drawn).
            std::uint32_t seen = std::max<std::uint32_t>(
                counts[static_cast<std::size_t>(f)][static_cast<std::size_t>(s.level)], 1);
            w.m_weight[static_cast<std::size_t>(f)][static_cast<std::size_t>(s.level)] =
                log2_hundredths(s.m, drawn, unit, seen);
        }
    w.take_best_name_weight();
    return w;
}

std::int32_t Weights::weight(Field field, Level level) const {
    if (level == Level::Identical)
        level = Level::Same;
    return m_weight[static_cast<std::size_t>(field)][static_cast<std::size_t>(level)];
}

std::int32_t Weights::same_weight(Field field, std::uint32_t frequency) const {
    if (!m_measured)
        return weight(field, Level::Same);
    const LevelShare* s = share_of(field, Level::Same);
    return log2_hundredths(s->m, m_index_records, unit, std::max<std::uint32_t>(frequency, 1));
}

} // namespace signupkit::likely
