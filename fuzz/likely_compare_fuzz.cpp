// likelydups's comparison of two records over arbitrary bytes: the two records' six fields
// normalised, every scored field compared both ways (the same level either way but for
// names), and Jaro-Winkler at the thresholds the levels use held against a plain computation
// of it (the program's bounds it by the letters two strings share before it matches them;
// the bound must never change an answer).

#include "fuzz_support.h"
#include "person.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace signupkit;
using namespace signupkit::likely;

namespace {

// Jaro-Winkler of a and b at least num/den, every character matched the textbook way, in the
// same integers as the program (no floating point).
bool reference_jaro_winkler(std::string_view a, std::string_view b, std::uint64_t num,
                            std::uint64_t den) {
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    std::size_t la = a.size(), lb = b.size();
    std::size_t window = std::max(la, lb) / 2;
    window = window > 0 ? window - 1 : 0;
    std::string used(lb, '\0'), matched;
    for (std::size_t i = 0; i < la; ++i)
        for (std::size_t j = i > window ? i - window : 0; j < std::min(lb, i + window + 1); ++j)
            if (!used[j] && b[j] == a[i]) {
                used[j] = 1;
                matched += a[i];
                break;
            }
    std::uint64_t m = matched.size();
    if (m == 0)
        return false;
    std::uint64_t t = 0;
    for (std::size_t j = 0, k = 0; j < lb; ++j)
        if (used[j] && b[j] != matched[k++])
            ++t;
    std::uint64_t p = 0;
    while (p < 4 && p < la && p < lb && a[p] == b[p])
        ++p;
    std::uint64_t A = la, B = lb;
    std::uint64_t N = 2 * m * m * B + 2 * m * m * A + (2 * m - t) * A * B, D = 6 * A * B * m;
    return (10 * N + p * (D - N)) * den >= num * 10 * D;
}

Shown record_of(const std::uint8_t* data, std::size_t size) {
    Shown r;
    std::memset(r.bytes(), ' ', sizeof r);
    std::memcpy(r.bytes(), data, std::min(size, sizeof r));
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::uint16_t common = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    std::size_t half = size / 2;
    Person a = person_of(record_of(data, half)), b = person_of(record_of(data + half, size - half));
    a.common_words = common;
    b.common_words = static_cast<std::uint16_t>(common >> 3);
    for (Field f : scored_fields) {
        Level ab = compare(f, a, b), ba = compare(f, b, a);
        FUZZ_CHECK(ab != Level::Unused && ba != Level::Unused, fuzz::shown(a.name.view()));
        FUZZ_CHECK((ab == Level::Blank) == (ba == Level::Blank), fuzz::shown(a.name.view()));
        // Names pair their words greedily, so a name of several short forms may come out
        // otherwise the other way round; the other fields never do.
        FUZZ_CHECK(f == Field::Name || ab == ba,
                   std::string(field_names[static_cast<std::size_t>(f)]) + ": " +
                       std::string(level_name(ab)) + " / " + std::string(level_name(ba)));
        FUZZ_CHECK(!level_name(ab).empty(), "");
    }
    FUZZ_CHECK(compare(Field::Name, a, a) == (a.name.empty() ? Level::Blank : Level::Same),
               fuzz::shown(a.name.view()));
    for (auto [x, y] : {std::pair{a.name.view(), b.name.view()}, {a.street.view(), b.street.view()}})
        for (std::uint32_t t : {80u, 88u, 92u})
            FUZZ_CHECK(jaro_winkler_at_least(x, y, t, 100) == reference_jaro_winkler(x, y, t, 100),
                       fuzz::shown(x) + " " + fuzz::shown(y) + " at " + std::to_string(t));
    return 0;
}
