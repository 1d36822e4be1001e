#include "person.h"

#include <algorithm>
#include <cstring>

namespace signupkit::likely {

namespace {

constexpr std::array<std::string_view, level_count> level_names = {
    "unused",     "blank",    "identical", "same",       "swapped",       "close",
    "two names",  "partly close", "one word", "one slip",  "day/month",  "day+month",     "same last 4",
    "street alike", "number only", "differs", "two slips", "alike", "near"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Street words spelled out and their usual short forms, unified to the short form.
struct Unified {
    std::string_view word, as;
};
constexpr Unified street_words[] = {
    {"APARTMENT", "APT"}, {"AVENUE", "AVE"},    {"AV", "AVE"},       {"BOULEVARD", "BLVD"},
    {"CIRCLE", "CIR"},    {"COURT", "CT"},      {"DRIVE", "DR"},     {"EAST", "E"},
    {"HIGHWAY", "HWY"},   {"LANE", "LN"},       {"NORTH", "N"},      {"PARKWAY", "PKWY"},
    {"PLACE", "PL"},      {"ROAD", "RD"},       {"SOUTH", "S"},      {"SQUARE", "SQ"},
    {"STREET", "ST"},     {"STR", "ST"},        {"SUITE", "STE"},    {"TERRACE", "TER"},
    {"TRAIL", "TRL"},     {"WEST", "W"},        {"NORTHEAST", "NE"}, {"NORTHWEST", "NW"},
    {"SOUTHEAST", "SE"},  {"SOUTHWEST", "SW"},  {"MOUNT", "MT"},     {"POINT", "PT"},
};

std::string_view unified(std::string_view word) {
    for (const Unified& u : street_words)
        if (u.word == word)
            return u.as;
    return word;
}

void append_word(Text& text, std::string_view word) {
    if (!text.empty() && text.length < sizeof text.bytes)
        text.bytes[text.length++] = ' ';
    for (char c : word)
        if (text.length < sizeof text.bytes)
            text.bytes[text.length++] = c;
}

// The words of a normalised text.
template <class Visit> void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        visit(text.substr(at, end - at));
        at = end + 1;
    }
}

// Birthdays as MMDDYY: groups of digits between separators as month, day and year (the last
// two digits of the year), or six or eight digits in a row.
bool birthday_digits(std::string_view raw, char (&into)[6]) {
    std::string_view groups[4];
    std::size_t count = 0, digits = 0;
    for (std::size_t at = 0; at < raw.size();) {
        if (!is_digit(raw[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < raw.size() && is_digit(raw[end]))
            ++end;
        if (count == 3)
            return false;
        groups[count++] = raw.substr(at, end - at);
        digits += end - at;
        at = end;
    }
    char out[6];
    if (count == 1 && (digits == 6 || digits == 8)) {
        std::string_view d = groups[0];
        std::memcpy(out, d.data(), 4);
        std::memcpy(out + 4, d.data() + d.size() - 2, 2);
    } else if (count == 3) {
        for (std::size_t g = 0; g < 3; ++g) {
            std::string_view d = groups[g];
            if (d.size() > (g == 2 ? 4u : 2u) || (g == 2 && d.size() == 3))
                return false;
            if (d.size() == 1) {
                out[2 * g] = '0';
                out[2 * g + 1] = d[0];
            } else {
                std::memcpy(out + 2 * g, d.data() + d.size() - 2, 2);
            }
        }
    } else {
        return false;
    }
    if (std::all_of(out, out + 6, [](char c) { return c == '0'; }))
        return false;
    std::memcpy(into, out, 6);
    return true;
}

bool phone_digits(std::string_view raw, char (&into)[7]) {
    char digits[32];
    std::size_t count = 0;
    for (char c : raw)
        if (is_digit(c) && count < sizeof digits)
            digits[count++] = c;
    if (count < 7)
        return false;
    const char* last = digits + count - 7;
    if (std::all_of(last, last + 7, [&](char c) { return c == last[0]; }))
        return false; // 0000000, 9999999: a placeholder, not a number
    std::memcpy(into, last, 7);
    return true;
}

// How many of n digits differ.
std::size_t digits_apart(const char* a, const char* b, std::size_t n) {
    std::size_t apart = 0;
    for (std::size_t i = 0; i < n; ++i)
        apart += a[i] != b[i];
    return apart;
}

// Hamming distance 1, or two adjacent positions swapped.
bool one_slip(const char* a, const char* b, std::size_t n) {
    std::size_t first = n, differing = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) {
            if (differing++ == 0)
                first = i;
        }
    if (differing == 1)
        return true;
    return differing == 2 && first + 1 < n && a[first] == b[first + 1] &&
           a[first + 1] == b[first] && a[first] != a[first + 1];
}

std::size_t words_of(std::string_view text, std::string_view (&into)[15]) {
    std::size_t count = 0;
    for_each_word(text, [&](std::string_view w) {
        if (count < 15)
            into[count++] = w;
    });
    return count;
}

// A handful of words: an insertion sort.
void sort_words(std::string_view* words, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && words[j] < words[j - 1]; --j)
            std::swap(words[j], words[j - 1]);
}

// One character changed, inserted or left out, or two adjacent characters swapped.
bool one_edit(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    std::size_t i = 0;
    while (i < a.size() && a[i] == b[i])
        ++i;
    if (a.size() == b.size())
        return a.substr(i + 1) == b.substr(i + 1) ||
               (i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
                a.substr(i + 2) == b.substr(i + 2));
    return a.substr(i) == b.substr(i + 1);
}

// Letter counts of words added and taken away: each slip changes them by two at most, and
// the length by one, in whatever order the words stand.
struct LetterCounts {
    int count[64] = {};
    int length = 0;
    void add(std::string_view word, int sign) {
        for (char c : word)
            count[static_cast<unsigned char>(c) & 63] += sign;
        length += sign * static_cast<int>(word.size());
    }
    /// Whether the words added and those taken away can be two slips apart at most.
    bool within_two_slips() const {
        int apart = 0;
        for (int c : count)
            apart += c < 0 ? -c : c;
        return apart <= 4 && length <= 2 && length >= -2;
    }
};

// At most two slips apart (a character changed, inserted or left out, two adjacent ones
// swapped): the optimal string alignment distance, words of at most 29 characters, in a band
// of two beside the diagonal (cells further out are more than two apart anyway).
bool two_edits(std::string_view a, std::string_view b) {
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 2 || b.size() > 29)
        return false;
    LetterCounts letters;
    letters.add(a, 1);
    letters.add(b, -1);
    if (!letters.within_two_slips())
        return false;
    constexpr std::uint8_t far = 9;
    std::uint8_t d[30][30];
    for (std::size_t i = 0; i <= a.size(); ++i)
        for (std::size_t j = 0; j <= b.size(); ++j)
            d[i][j] = far;
    for (std::size_t i = 0; i <= std::min<std::size_t>(a.size(), 2); ++i)
        d[i][0] = static_cast<std::uint8_t>(i);
    for (std::size_t j = 0; j <= std::min<std::size_t>(b.size(), 2); ++j)
        d[0][j] = static_cast<std::uint8_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t from = i > 2 ? i - 2 : 1, to = std::min(b.size(), i + 2);
        std::uint8_t row_best = far;
        for (std::size_t j = from; j <= to; ++j) {
            int best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                 d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = static_cast<std::uint8_t>(std::min<int>(best, far));
            row_best = std::min(row_best, d[i][j]);
        }
        if (row_best > 2)
            return false;
    }
    return d[a.size()][b.size()] <= 2;
}

// How far two words of a name are alike.
enum class Alike { No, Weakly, Strongly };

// Two words alike: strongly one slip apart (words of four letters or more), or one an
// initial or a short form of two letters of the other (J, JO or JN for JOHN); weakly at
// Jaro-Winkler 0.88 or more, two slips apart (words of six letters or more) or, past the same
// first letter of words of four letters or more, at Jaro-Winkler 0.80.
Alike words_alike(std::string_view a, std::string_view b, Alike least = Alike::Weakly) {
    if (a.size() > b.size())
        std::swap(a, b);
    if (a.size() <= 2) {
        bool alike = a.size() == 1 ? a[0] == b[0] : a[0] == b[0] && b.size() > 2;
        return alike ? Alike::Strongly : Alike::No;
    }
    if (a.size() >= 4 && one_edit(a, b))
        return Alike::Strongly;
    if (least == Alike::Strongly)
        return Alike::No;
    if (jaro_winkler_at_least(a, b, 88, 100))
        return Alike::Weakly;
    if (a.size() >= 6 && two_edits(a, b))
        return Alike::Weakly;
    if (a[0] == b[0] && a.size() >= 4 && jaro_winkler_at_least(a, b, 80, 100))
        return Alike::Weakly;
    return Alike::No;
}

// The words of two names paired, equal words first, then the longer words with one another,
// then the short forms, so that "W WILLIAM" pairs W with WERER in "WILLIAM WERER"; words at
// least `least` alike pair.
struct Pairing {
    bool paired_a[15] = {}, paired_b[15] = {};
    std::size_t partner_of_a[15] = {};
    std::size_t pairs = 0;
};
// Equal words alone.
Pairing pair_equal_words(const std::string_view* a, std::size_t na, const std::string_view* b,
                         std::size_t nb) {
    Pairing p;
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb && !p.paired_a[i]; ++j)
            if (!p.paired_b[j] && a[i] == b[j]) {
                p.paired_a[i] = p.paired_b[j] = true;
                p.partner_of_a[i] = j;
                ++p.pairs;
            }
    return p;
}

Pairing pair_words(const std::string_view* a, std::size_t na, const std::string_view* b,
                   std::size_t nb, Alike least) {
    Pairing p = pair_equal_words(a, na, b, nb);
    // A longer word takes the other's initial only when its own match is not there:
    // WILLIAM WERER and W WILLAIM pair WILLIAM with WILLAIM, then WERER with W.
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < na; ++i) {
            if (p.paired_a[i] || (a[i].size() <= 2) != (pass == 1))
                continue;
            for (std::size_t j = 0; j < nb && !p.paired_a[i]; ++j)
                if (!p.paired_b[j] && (pass != 0 || b[j].size() > 2) &&
                    words_alike(a[i], b[j], least) >= least) {
                    p.paired_a[i] = p.paired_b[j] = true;
                    p.partner_of_a[i] = j;
                    ++p.pairs;
                }
        }
    return p;
}

// Every word of the name with fewer words alike to a word of its own in the other, the words
// left over in the other being initials at most: "J SMITH" and "JOHN SMITH", "JOHN Q PUBLIC"
// and "PUBLIC JOHN".
bool every_word_alike(const std::string_view* a, std::size_t na, const std::string_view* b,
                      std::size_t nb, Alike least) {
    if (na > nb)
        return every_word_alike(b, nb, a, na, least);
    Pairing p = pair_words(a, na, b, nb, least);
    if (p.pairs < na)
        return false;
    for (std::size_t j = 0; j < nb; ++j)
        if (!p.paired_b[j] && b[j].size() > 1)
            return false;
    return true;
}

// The name's letters and digits alone, without its blanks.
std::string_view joined(std::string_view text, char (&into)[29]) {
    std::size_t n = 0;
    for (char c : text)
        if (c != ' ')
            into[n++] = c;
    return {into, n};
}

// A name with the usual misreadings and respellings undone, so that they compare as the
// same letters: RN as M, 0 as O, 1 as I, 5 as S, 8 as B, PH as F, CK as K, a doubled letter
// as one.
std::string_view folded(std::string_view text, char (&into)[29]) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : ' ';
        if ((c == 'R' && next == 'N') || (c == 'P' && next == 'H') || (c == 'C' && next == 'K')) {
            c = c == 'R' ? 'M' : c == 'P' ? 'F' : 'K';
            ++i;
        } else if (c == '0') {
            c = 'O';
        } else if (c == '1') {
            c = 'I';
        } else if (c == '5') {
            c = 'S';
        } else if (c == '8') {
            c = 'B';
        }
        if (n > 0 && into[n - 1] == c && c != ' ')
            continue;
        into[n++] = c;
    }
    return {into, n};
}

// The words w[0..n) with w[k] and w[k + 1] run together (in `scratch`, at most 29 characters)
// into `merged`; returns the count of merged words.
std::size_t run_together(const std::string_view* w, std::size_t n, std::size_t k,
                         char (&scratch)[29], std::string_view (&merged)[15]) {
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == k) {
            std::size_t first = std::min<std::size_t>(w[k].size(), 29);
            std::size_t length = std::min<std::size_t>(first + w[k + 1].size(), 29);
            std::copy_n(w[k].begin(), first, scratch);
            std::copy_n(w[k + 1].begin(), length - first, scratch + first);
            merged[m++] = std::string_view(scratch, length);
            ++i;
        } else {
            merged[m++] = w[i];
        }
    }
    return m;
}

// Calls test(a, na, b, nb) on the two names as they are and with two adjacent words of the
// one of more words run together ("BRI AN"), until it holds.
template <class Test>
bool run_together_any(const std::string_view* a, std::size_t na, const std::string_view* b,
                      std::size_t nb, char (&scratch)[29], Test&& test) {
    if (test(a, na, b, nb))
        return true;
    for (int side = 0; side < 2; ++side) {
        if ((side == 0 ? na <= nb : nb <= na))
            continue;
        const std::string_view* w = side == 0 ? a : b;
        std::size_t n = side == 0 ? na : nb;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            std::string_view merged[15];
            std::size_t m = run_together(w, n, k, scratch, merged);
            if (side == 0 ? test(merged, m, b, nb) : test(a, na, merged, m))
                return true;
        }
    }
    return false;
}

bool words_alike_run_together(const std::string_view* a, std::size_t na, const std::string_view* b,
                              std::size_t nb, char (&scratch)[29], Alike least) {
    return run_together_any(a, na, b, nb, scratch,
                            [&](const std::string_view* x, std::size_t nx,
                                const std::string_view* y, std::size_t ny) {
                                return every_word_alike(x, nx, y, ny, least);
                            });
}

// Two people of one family: the surnames the same or strongly alike (the last words, or the
// first of one and the last of the other: SMITH, MARY and JOHN SMITH), and the first names
// (the words beside them) unlike: other names (JOHN SMITH and MARY SMITH, not AMH SMITH and
// AMY SMITH), an initial of another letter, or names only weakly alike when both are common
// name words (JOSHUA and JOHN). Middle names and initials are left out: slips in them are
// common.
bool one_family(const std::string_view* a, std::size_t na, std::uint16_t common_a,
                const std::string_view* b, std::size_t nb, std::uint16_t common_b,
                std::size_t& first_a, std::size_t& first_b) {
    if (na < 2 || nb < 2)
        return false;
    Pairing p = pair_words(a, na, b, nb, Alike::Strongly);
    auto paired = [&](std::size_t i, std::size_t j) {
        return p.paired_a[i] && p.partner_of_a[i] == j && a[i].size() >= 3 && b[j].size() >= 3;
    };
    std::size_t i, j; // the first names
    if (paired(na - 1, nb - 1)) {
        i = 0;
        j = 0;
    } else if (paired(0, nb - 1)) {
        i = 1;
        j = 0;
    } else if (paired(na - 1, 0)) {
        i = 0;
        j = 1;
    } else {
        return false;
    }
    if (p.paired_a[i] || p.paired_b[j])
        return false;
    first_a = i;
    first_b = j;
    if (a[i].size() == 1 || b[j].size() == 1)
        return a[i][0] != b[j][0];
    Alike alike = words_alike(a[i], b[j]);
    bool both_common = (common_a >> i & 1) && (common_b >> j & 1);
    return !(alike == Alike::Strongly || (alike == Alike::Weakly && !both_common) ||
             one_edit(a[i], b[j]));
}

// The words of a name that the other lacks, run together in every order (up to three words;
// more are run together as they stand).
struct Leftovers {
    char bytes[6][29];
    std::uint8_t length[6] = {};
    std::size_t count = 0;
    std::string_view operator[](std::size_t k) const { return {bytes[k], length[k]}; }
};
Leftovers leftovers_joined(const std::string_view* words, std::size_t n_words, const bool* paired) {
    std::string_view left[15];
    std::size_t n = 0;
    for (std::size_t i = 0; i < n_words; ++i)
        if (!paired[i])
            left[n++] = words[i];
    Leftovers out;
    if (n == 0)
        return out;
    std::size_t order[15];
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    do {
        std::uint8_t length = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (char c : left[order[i]])
                if (length < 29)
                    out.bytes[out.count][length++] = c;
        out.length[out.count++] = length;
    } while (n <= 3 && std::next_permutation(order, order + n));
    return out;
}

// Blanks inserted or dropped as well as slips: the words each name lacks of the other run
// together (in any order) one slip apart, or two slips apart (six letters or more).
Alike leftovers_alike(const std::string_view* a, std::size_t na, const std::string_view* b,
                      std::size_t nb) {
    Pairing equal = pair_equal_words(a, na, b, nb);
    LetterCounts letters;
    for (std::size_t i = 0; i < na; ++i)
        if (!equal.paired_a[i])
            letters.add(a[i], 1);
    for (std::size_t j = 0; j < nb; ++j)
        if (!equal.paired_b[j])
            letters.add(b[j], -1);
    if (!letters.within_two_slips())
        return Alike::No;
    Leftovers ja = leftovers_joined(a, na, equal.paired_a),
              jb = leftovers_joined(b, nb, equal.paired_b);
    Alike best = Alike::No;
    for (std::size_t x = 0; x < ja.count; ++x)
        for (std::size_t y = 0; y < jb.count; ++y) {
            std::string_view u = ja[x], v = jb[y];
            if (std::min(u.size(), v.size()) >= 4 && one_edit(u, v))
                return Alike::Strongly;
            if (std::min(u.size(), v.size()) >= 6 && two_edits(u, v))
                best = Alike::Weakly;
        }
    return best;
}

// The words in sorted order, run together.
std::string_view sorted_joined(const std::string_view* words, std::size_t n, char (&into)[29]) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (char c : words[i])
            if (length < sizeof into)
                into[length++] = c;
    return {into, length};
}

// True when each name holds a common word that the other lacks: two names, not one mistyped.
bool another_common_word(std::string_view a, std::uint16_t common_a, std::string_view b,
                         std::uint16_t common_b) {
    std::string_view wa[15], wb[15];
    std::size_t na = words_of(a, wa), nb = words_of(b, wb);
    auto lacks = [](const std::string_view* w, std::size_t n, std::uint16_t common,
                    const std::string_view* other, std::size_t n_other) {
        for (std::size_t i = 0; i < n && i < 16; ++i)
            if ((common >> i & 1) && std::find(other, other + n_other, w[i]) == other + n_other)
                return true;
        return false;
    };
    return lacks(wa, na, common_a, wb, nb) && lacks(wb, nb, common_b, wa, na);
}

// one_family, also with a blank inserted in the surname (PR EEN): the two first or the two
// last words of the name of more words run together, where they make the surname and not
// a first name (R RT SMUTH is no relative of ROBERT SMITH).
bool relatives(const std::string_view* a, std::size_t na, std::uint16_t common_a,
               const std::string_view* b, std::size_t nb, std::uint16_t common_b) {
    std::size_t first_a = 0, first_b = 0;
    if (one_family(a, na, common_a, b, nb, common_b, first_a, first_b))
        return true;
    if (na == nb)
        return false;
    bool a_longer = na > nb;
    const std::string_view* w = a_longer ? a : b;
    std::size_t n = a_longer ? na : nb;
    if (n < 3)
        return false;
    char scratch[29];
    for (std::size_t k : {std::size_t{0}, n - 2}) {
        std::string_view merged[15];
        std::size_t m = run_together(w, n, k, scratch, merged);
        bool family = a_longer ? one_family(merged, m, 0, b, nb, 0, first_a, first_b)
                               : one_family(a, na, 0, merged, m, 0, first_a, first_b);
        if (family && (a_longer ? first_a : first_b) != k)
            return true;
    }
    return false;
}

Level compare_names(std::string_view a, std::string_view b, std::uint16_t common_a,
                    std::uint16_t common_b) {
    if (a == b)
        return Level::Same;
    std::string_view wa[15], wb[15];
    std::size_t na = words_of(a, wa), nb = words_of(b, wb);
    std::string_view sa[15], sb[15];
    std::copy(wa, wa + na, sa);
    std::copy(wb, wb + nb, sb);
    sort_words(sa, na);
    sort_words(sb, nb);
    if (na == nb && std::equal(sa, sa + na, sb))
        return Level::Swapped;
    // Close names that each hold a common name word the other lacks (MARY SMITH and MARK
    // SMITH) may be two people of one family: a level of their own, weighed by the data.
    bool two_names = another_common_word(a, common_a, b, common_b);
    Level close = two_names ? Level::TwoNames : Level::Close;
    char fa[29], fb[29], scratch[29];
    std::string_view folded_a = folded(a, fa), folded_b = folded(b, fb);
    std::string_view va[15], vb[15];
    std::size_t nfa = words_of(folded_a, va), nfb = words_of(folded_b, vb);
    // Typing slips, misreadings and respellings, blanks inserted or dropped.
    // Folding that changed neither name tells nothing new.
    bool refolded = folded_a != a || folded_b != b;
    if (words_alike_run_together(wa, na, wb, nb, scratch, Alike::Strongly) ||
        (refolded && words_alike_run_together(va, nfa, vb, nfb, scratch, Alike::Strongly)))
        return close;
    Alike leftovers = leftovers_alike(wa, na, wb, nb);
    if (leftovers == Alike::Strongly)
        return close;
    bool near = leftovers == Alike::Weakly ||
                words_alike_run_together(wa, na, wb, nb, scratch, Alike::Weakly) ||
                (refolded && words_alike_run_together(va, nfa, vb, nfb, scratch, Alike::Weakly));
    if (near && !two_names)
        return Level::Near;
    // The same surname and another first name, a blank perhaps inserted in the surname
    // (PR EEN): a relative, which a sign-up of the same person almost never reaches.
    if (relatives(wa, na, common_a, wb, nb, common_b))
        return Level::Partial;
    if (near)
        return Level::TwoNames;
    // Alike as a whole but not word by word: a shared first name or surname lifts the
    // Jaro-Winkler of two strangers' names (JOHN LONNER, JOHN LORSTEIN) as much as slips do.
    char ja[29], jb[29], sorted_a[29], sorted_b[29];
    if (jaro_winkler_at_least(a, b, 92, 100) ||
        jaro_winkler_at_least(joined(a, ja), joined(b, jb), 92, 100) ||
        jaro_winkler_at_least(sorted_joined(sa, na, sorted_a), sorted_joined(sb, nb, sorted_b), 92, 100) ||
        (refolded && jaro_winkler_at_least(folded_a, folded_b, 92, 100)))
        return two_names ? Level::TwoNames : Level::PartlyClose;
    for (std::size_t i = 0; i < na; ++i)
        if (wa[i].size() > 1 && std::find(wb, wb + nb, wa[i]) != wb + nb)
            return Level::Faint;
    if (jaro_winkler_at_least(a, b, 80, 100))
        return Level::Faint;
    return Level::Differs;
}

// The years (the last two digits) one apart: 69 and 70, 99 and 00.
bool years_one_apart(const char* a, const char* b) {
    int ya = (a[4] - '0') * 10 + (a[5] - '0'), yb = (b[4] - '0') * 10 + (b[5] - '0');
    int d = (ya - yb + 100) % 100;
    return d == 1 || d == 99;
}

// MMDDYY with a month from 01 to 12 and a day from 01 to 31.
bool is_date(const char* d) {
    int month = (d[0] - '0') * 10 + (d[1] - '0'), day = (d[2] - '0') * 10 + (d[3] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

Level compare_birthdays(const char* a, const char* b) {
    if (std::memcmp(a, b, 6) == 0)
        return Level::Same;
    bool same_year = std::memcmp(a + 4, b + 4, 2) == 0;
    // A slip: one digit, two adjacent digits swapped, or the year one off.
    if (one_slip(a, b, 6) || (std::memcmp(a, b, 4) == 0 && years_one_apart(a, b)))
        return Level::Slip;
    if (std::memcmp(a, b + 2, 2) == 0 && std::memcmp(a + 2, b, 2) == 0 &&
        (same_year || years_one_apart(a, b)))
        return Level::DayMonthSwapped;
    // A birthday that is no date is a mistyped one: unusable beyond the levels above, never
    // evidence of another person.
    if (!is_date(a) || !is_date(b))
        return Level::Blank;
    if (std::memcmp(a, b, 4) == 0)
        return Level::SameDayMonth;
    // Two slips: two digits, a slip beside the year one off or beside day and month swapped.
    char swapped_a[6] = {a[2], a[3], a[0], a[1], a[4], a[5]};
    char swapped_b[6] = {b[2], b[3], b[0], b[1], b[4], b[5]};
    if (digits_apart(a, b, 6) <= 2 || (years_one_apart(a, b) && one_slip(a, b, 4)) ||
        one_slip(a, swapped_b, 6) || one_slip(swapped_a, b, 6))
        return Level::TwoSlips;
    return Level::Differs;
}

Level compare_phones(const char* a, const char* b) {
    if (std::memcmp(a, b, 7) == 0)
        return Level::Same;
    if (one_slip(a, b, 7))
        return Level::Slip;
    if (std::memcmp(a + 3, b + 3, 4) == 0)
        return Level::SameLast4;
    return Level::Differs;
}

Level compare_addresses(const Person& a, const Person& b) {
    bool blank_a = a.house.empty() && a.street.empty();
    bool blank_b = b.house.empty() && b.street.empty();
    if (blank_a || blank_b)
        return Level::Blank;
    bool same_house = !a.house.empty() && a.house.view() == b.house.view();
    bool same_street = a.street.view() == b.street.view();
    if (same_street && a.house.view() == b.house.view())
        return Level::Same;
    bool street_alike = !a.street.empty() && !b.street.empty() &&
                        (same_street || jaro_winkler_at_least(a.street.view(), b.street.view(), 88, 100));
    if (same_house && street_alike)
        return Level::Close;
    if (street_alike)
        return Level::StreetAlike;
    if (same_house)
        return Level::NumberOnly;
    return Level::Differs;
}

std::uint64_t hash_bytes(std::uint64_t h, std::string_view bytes) {
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

} // namespace

std::string_view level_name(Level level) { return level_names[static_cast<std::size_t>(level)]; }

Shown shown_of(const SignupRecord& signup) {
    Shown shown;
    std::memcpy(shown.name, signup.user_id, sizeof shown.name);
    std::memcpy(shown.name_line2, signup.name_line2, sizeof shown.name_line2);
    std::memcpy(shown.birthday, signup.birthday, sizeof shown.birthday);
    std::memcpy(shown.address, signup.address, sizeof shown.address);
    std::memcpy(shown.address_line2, signup.address_line2, sizeof shown.address_line2);
    std::memcpy(shown.phone, signup.phone, sizeof shown.phone);
    std::memset(shown.phone4, ' ', sizeof shown.phone4);
    return shown;
}

std::string_view raw_field(const Shown& r, Field f) {
    switch (f) {
    case Field::Name: return field(r.name);
    case Field::NameLine2: return field(r.name_line2);
    case Field::Birthday: return field(r.birthday);
    case Field::Phone: return field(r.phone);
    case Field::Address: return field(r.address);
    case Field::AddressLine2: return field(r.address_line2);
    }
    return {};
}

Text normal_text(std::string_view raw) {
    Text text;
    bool blank = true;
    for (char c : raw) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        bool word = (c >= 'A' && c <= 'Z') || is_digit(c);
        if (!word) {
            blank = true;
            continue;
        }
        if (blank && !text.empty()) {
            if (text.length == sizeof text.bytes)
                break;
            text.bytes[text.length++] = ' ';
        }
        blank = false;
        if (text.length == sizeof text.bytes)
            break;
        text.bytes[text.length++] = c;
    }
    return text;
}

Person person_of(const Shown& record) {
    Person p;
    p.name = normal_text(field(record.name));
    Text address = normal_text(field(record.address));
    bool first = true;
    for_each_word(address.view(), [&](std::string_view w) {
        if (first && std::all_of(w.begin(), w.end(), is_digit))
            append_word(p.house, w);
        else
            append_word(p.street, unified(w));
        first = false;
    });
    p.has_birthday = birthday_digits(field(record.birthday), p.birthday);
    p.has_phone = phone_digits(field(record.phone), p.phone);
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t f = 0; f < field_count; ++f)
        h = hash_bytes(h, raw_field(record, static_cast<Field>(f)));
    p.raw_hash = h;
    return p;
}

Level compare(Field field, const Person& a, const Person& b) {
    switch (field) {
    case Field::Name:
        return a.name.empty() || b.name.empty() ? Level::Blank
                                                : compare_names(a.name.view(), b.name.view(),
                                                                a.common_words, b.common_words);
    case Field::Birthday:
        return !a.has_birthday || !b.has_birthday ? Level::Blank
                                                  : compare_birthdays(a.birthday, b.birthday);
    case Field::Phone:
        return !a.has_phone || !b.has_phone ? Level::Blank : compare_phones(a.phone, b.phone);
    case Field::Address:
        return compare_addresses(a, b);
    default:
        return Level::Unused;
    }
}

void for_each_name_word(const Person& p, const std::function<void(std::size_t, std::string_view)>& visit) {
    std::size_t w = 0;
    for_each_word(p.name.view(), [&](std::string_view word) { visit(w++, word); });
}

Level compare_names_exactly(const Person& a, const Person& b) {
    if (a.name.empty() || b.name.empty())
        return Level::Blank;
    std::string_view x = a.name.view(), y = b.name.view();
    if (x == y)
        return Level::Same;
    if (x.size() != y.size())
        return Level::Differs;
    std::string_view wa[15], wb[15];
    std::size_t na = words_of(x, wa), nb = words_of(y, wb);
    sort_words(wa, na);
    sort_words(wb, nb);
    return na == nb && std::equal(wa, wa + na, wb) ? Level::Swapped : Level::Differs;
}

bool identical(const Shown& a, const Shown& b) {
    for (std::size_t f = 0; f < field_count; ++f)
        if (raw_field(a, static_cast<Field>(f)) != raw_field(b, static_cast<Field>(f)))
            return false;
    return true;
}

bool jaro_winkler_at_least(std::string_view a, std::string_view b, std::uint32_t num,
                           std::uint32_t den) {
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    std::size_t la = a.size(), lb = b.size();
    if (la > 64 || lb > 64)
        return false;
    std::uint64_t prefix = 0;
    while (prefix < 4 && prefix < la && prefix < lb && a[prefix] == b[prefix])
        ++prefix;
    // Jaro = (m/la + m/lb + (m - T/2)/m) / 3 = N / D, with T the half-transpositions;
    // Jaro-Winkler = J + prefix/10 (1 - J) = (10 N + prefix (D - N)) / (10 D).
    auto at_least = [&](std::uint64_t M, std::uint64_t half_transpositions) {
        std::uint64_t A = la, B = lb;
        std::uint64_t N = 2 * M * M * B + 2 * M * M * A + (2 * M - half_transpositions) * A * B;
        std::uint64_t D = 6 * A * B * M;
        std::uint64_t jw_num = 10 * N + prefix * (D - N), jw_den = 10 * D;
        return jw_num * den >= std::uint64_t{num} * jw_den;
    };
    // The characters in common bound the matches: most pairs fail on that alone. (Counted
    // by the low six bits, which tell A-Z, 0-9 and the blank apart; any other byte only
    // loosens the bound.)
    std::uint8_t counts[64] = {};
    for (char c : a)
        ++counts[static_cast<unsigned char>(c) & 63];
    std::uint64_t common = 0;
    for (char c : b) {
        auto& n = counts[static_cast<unsigned char>(c) & 63];
        if (n > 0) {
            --n;
            ++common;
        }
    }
    if (common == 0 || !at_least(common, 0))
        return false;
    std::size_t window = std::max(la, lb) / 2;
    window = window > 0 ? window - 1 : 0;
    bool used_b[64] = {};
    char matched_a[64];
    std::size_t m = 0;
    for (std::size_t i = 0; i < la; ++i) {
        std::size_t lo = i > window ? i - window : 0, hi = std::min(lb, i + window + 1);
        for (std::size_t j = lo; j < hi; ++j)
            if (!used_b[j] && b[j] == a[i]) {
                used_b[j] = true;
                matched_a[m++] = a[i];
                break;
            }
    }
    if (m == 0)
        return false;
    std::uint64_t half_transpositions = 0;
    for (std::size_t j = 0, k = 0; j < lb; ++j)
        if (used_b[j] && b[j] != matched_a[k++])
            ++half_transpositions;
    return at_least(m, half_transpositions);
}

std::array<char, 4> soundex(std::string_view word) {
    // Codes of A to Z; 0: a vowel (separates equal codes), 9: H and W (do not).
    static constexpr char codes[] = "01230120022455012623010202";
    std::array<char, 4> out = {word.empty() ? ' ' : word[0], '0', '0', '0'};
    auto code_of = [](char c) -> char {
        return c >= 'A' && c <= 'Z' ? (c == 'H' || c == 'W' ? '9' : codes[c - 'A']) : c;
    };
    char last = word.empty() ? '0' : code_of(word[0]);
    std::size_t n = 1;
    for (std::size_t i = 1; i < word.size() && n < 4; ++i) {
        char code = code_of(word[i]);
        if (code == '9')
            continue;
        if (code != '0' && code != last)
            out[n++] = code;
        last = code;
    }
    return out;
}

} // namespace signupkit::likely
