/*
 * Finds likely duplicates between new records and an index, with tables sized by a memory budget.
 * screen() first settles the weights and the common name words, then takes the new records a chunk
 * at a time and streams the index past the chunk twice: once to count how many index records hold
 * the chunk's keys, once to score the pairs that share a key. The best pairs of a new record are
 * read again in full and go to a collector, which sorts them, through a temporary file if they
 * outgrow its buffer, and passes them to the sink in report order.
 */
#include "screen.h"

#include "big_array.h"
#include "temp_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>

namespace signupkit::likely {

namespace {

// ---- keys ----------------------------------------------------------------------------------

// A key's kind is in the low three bits of its hash. The first four block (give pairs); the
// birthday and the last three are values whose frequency in the index a "same" weight needs.
enum KeyKind : std::uint64_t {
    name_word_value = 0, ///< a word of the name, of two letters or more (the first four)
    birthday_key = 1,
    phone_less_one_key = 2,
    name_sounds_key = 3,
    house_street_key = 4,
    name_value = 5,
    phone_value = 6,
    address_value = 7,
};
// Kinds 0 and 5 to 7 are looked up for their counts alone. The test is a range, so a new blocking
// kind has to sit next to these four.
constexpr bool blocks(std::uint64_t kind) {
    return kind >= 1 && kind <= 4;
}
constexpr std::string_view kind_names[] = {"", "birthday", "phone less one digit", "name sounds",
                                           "house and street"};

// FNV-1a over the text, started from a value that depends on the kind, then a mixing step that
// spreads changes into the high bits, which Chunk::bucket() uses. The low three bits are
// overwritten with the kind, so equal texts of two kinds get different hashes.
std::uint64_t key_hash(std::uint64_t kind, std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ kind;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return (h & ~std::uint64_t{7}) | kind;
}

constexpr std::size_t most_name_words = 4;

// Calls visit(kind, text) for every key of a person; a kind may come more than once.
template <class Visit> void for_each_key(const Person& p, Visit&& visit) {
    if (p.has_birthday)
        visit(birthday_key, std::string_view(p.birthday, 6));
    if (p.has_phone) {
        visit(phone_value, std::string_view(p.phone, 7));
        // Two phones that differ in one digit share the key that leaves that digit out: 5551234
        // and 5551934 both give 555134 without the fifth. Repeated digits give the same text more
        // than once, which key_hashes() folds.
        for (std::size_t left_out = 0; left_out < 7; ++left_out) {
            char less[6];
            for (std::size_t i = 0, k = 0; i < 7; ++i)
                if (i != left_out)
                    less[k++] = p.phone[i];
            visit(phone_less_one_key, std::string_view(less, 6));
        }
    }
    if (!p.name.empty()) {
        visit(name_value, p.name.view());
        std::size_t words = 0;
        for_each_name_word(p, [&](std::size_t, std::string_view word) {
            if (word.size() > 1 && words < most_name_words) {
                visit(name_word_value, word);
                ++words;
            }
        });
        // The sounds of the name's words of two letters or more, in sorted order.
        std::array<std::array<char, 4>, 15> codes;
        std::size_t n = 0;
        std::string_view name = p.name.view();
        for (std::size_t at = 0; at < name.size() && n < codes.size();) {
            std::size_t end = std::min(name.find(' ', at), name.size());
            if (end - at > 1)
                codes[n++] = soundex(name.substr(at, end - at));
            at = end + 1;
        }
        // Taken before the sort, which forgets which word stood first and which last; the keys
        // below need both.
        std::array<std::array<char, 4>, 2> ends = {codes[0], codes[n > 0 ? n - 1 : 0]};
        // Makes the key blind to word order: words coded J500 and S530 give "J500 S530" whichever
        // comes first.
        std::sort(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
        char text[15 * 5];
        std::size_t length = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0)
                text[length++] = ' ';
            std::memcpy(text + length, codes[i].data(), 4);
            length += 4;
        }
        if (n > 0)
            visit(name_sounds_key, std::string_view(text, length));
        // A middle name or word added or dropped: the first and last words' sounds alone,
        // as a name of those two words has them.
        if (n > 2) {
            std::array<char, 4> first = ends[0], last = ends[1];
            if (last < first)
                std::swap(first, last);
            std::memcpy(text, first.data(), 4);
            text[4] = ' ';
            std::memcpy(text + 5, last.data(), 4);
            visit(name_sounds_key, std::string_view(text, 9));
        }
        // The surname's sound (the last word's) with the birthday's month and day, and with
        // the house number: a sign-up whose given name, year and phone all slipped or went
        // blank still meets its user.
        if (n > 0) {
            // " born " and " at " keep these texts apart from the plain lists of codes above,
            // which have the same kind.
            std::memcpy(text, ends[1].data(), 4);
            if (p.has_birthday) {
                std::memcpy(text + 4, " born ", 6);
                std::memcpy(text + 10, p.birthday, 4);
                visit(name_sounds_key, std::string_view(text, 14));
            }
            if (!p.house.empty()) {
                std::size_t house = std::min<std::size_t>(p.house.length, 16);
                std::memcpy(text + 4, " at ", 4);
                std::memcpy(text + 8, p.house.bytes, house);
                visit(name_sounds_key, std::string_view(text, 8 + house));
            }
        }
    }
    if (!p.house.empty() || !p.street.empty()) {
        char text[64];
        std::size_t length = 0;
        std::memcpy(text, p.house.bytes, p.house.length);
        length = p.house.length;
        // The bar marks where the house ends: 12 with 3RD and 123 with RD would otherwise make the
        // same text.
        text[length++] = '|';
        std::memcpy(text + length, p.street.bytes, p.street.length);
        length += p.street.length;
        visit(address_value, std::string_view(text, length));
        // The street counts with three letters here: house 12 on MAPLE gives "12|MAP", so a slip
        // later in the street's name still meets.
        if (!p.house.empty() && !p.street.empty())
            visit(house_street_key,
                  std::string_view(text,
                                   p.house.length + 1 + std::min<std::size_t>(p.street.length, 3)));
    }
}

// The most for_each_key() can visit: birthday 1, phone 1 + 7, whole name 1, name sounds 4, address
// 1 and house with street 1 make 16, and the name's words the rest. A further visit there has to
// raise this number, since key_hashes() fills an array of this size.
constexpr std::size_t most_keys = 16 + most_name_words;

// The distinct key hashes of a person, sorted.
std::size_t key_hashes(const Person& p, std::array<std::uint64_t, most_keys>& into) {
    std::size_t n = 0;
    for_each_key(
        p, [&](std::uint64_t kind, std::string_view text) { into[n++] = key_hash(kind, text); });
    // A key that a record gives twice must count once, or `holders` would count mentions instead
    // of records. Slots past the returned count hold leftovers.
    std::sort(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<std::size_t>(
        std::unique(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(n)) - into.begin());
}

// ---- random pairs for u ----------------------------------------------------------------------

struct Draw {
    std::uint64_t state;
    std::uint64_t next() { // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Numbers run from 1 and are drawn with repeats, so fewer than u_sample_records may be left: 10
// records give 10 at most. Sorted, they are read in file order.
std::vector<std::uint64_t> sample_numbers(Draw& draw, std::uint64_t records) {
    std::vector<std::uint64_t> numbers;
    for (std::uint32_t k = 0; k < u_sample_records && records > 0; ++k)
        numbers.push_back(1 + draw.next() % records);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

Weights measure_weights(NewSide& news, IndexFile& index, std::uint64_t new_records,
                        std::uint64_t index_records, bool within) {
    if (index_records < least_index_for_measured_u || new_records == 0)
        return Weights::shipped(index_records);
    Draw draw{u_seed};
    std::vector<std::uint64_t> new_numbers = sample_numbers(draw, new_records);
    std::vector<std::uint64_t> old_numbers = sample_numbers(draw, index_records);
    std::vector<Person> new_people, old_people;
    Shown shown;
    // Stops at the first failed read instead of skipping it, so that new_people[a] stays the
    // record new_numbers[a]; the test for a record meeting itself depends on that.
    for (std::uint64_t n : new_numbers) {
        if (!news.read(n, shown))
            break;
        new_people.push_back(person_of(shown));
    }
    for (std::uint64_t n : old_numbers) {
        IndexRecord user;
        if (index.read(n, user).found_nothing())
            break;
        old_people.push_back(person_of(user));
    }
    if (new_people.empty() || old_people.empty())
        return Weights::shipped(index_records);
    LevelCounts counts{};
    std::uint32_t drawn = 0;
    for (std::uint32_t d = 0; d < u_pairs_drawn; ++d) {
        std::size_t a = draw.next() % new_people.size(), b = draw.next() % old_people.size();
        // Within one index both samples number the same records, and a record against itself is no
        // random pair. Skipped draws aren't replaced, so `drawn` counts the pairs really compared.
        if (within && new_numbers[a] == old_numbers[b])
            continue;
        ++drawn;
        for (Field f : scored_fields) {
            Level level = compare(f, new_people[a], old_people[b]);
            ++counts[static_cast<std::size_t>(f)][static_cast<std::size_t>(level)];
        }
    }
    return Weights::measured(index_records, counts, drawn);
}

// ---- the chunk's tables ----------------------------------------------------------------------

struct Entry {
    std::uint64_t hash;
    std::uint32_t local;   ///< the chunk's record, from 0
    std::uint32_t holders; ///< in the first entry of a hash: index records holding it
};

// A pair cut down to what ranking and rebuilding need. Levels and weights stand in the order of
// scored_fields, not by field number; collect_chunk() reads the records again.
struct Kept {
    std::int32_t score;
    std::uint32_t old_record;
    Band band;
    Level level[4];
    std::int16_t weight[4];
};

// Band goes before score because an identical pair is Likely whatever it scores. The old records
// offered to one new record differ, so the last test settles ties and the result doesn't depend on
// the order of offers.
bool kept_before(const Kept& a, const Kept& b) {
    if (a.band != b.band)
        return a.band < b.band;
    if (a.score != b.score)
        return a.score > b.score;
    return a.old_record < b.old_record;
}

/// The hashes of the name words that at least a given number of index records hold, sorted.
using CommonWords = std::vector<std::uint64_t>;

/// Marks the words of `p`'s name that are common in the index.
void mark_common_name_words(Person& p, const CommonWords& common) {
    p.common_words = 0;
    // Bit w stands for the word at place w, so words 0 and 2 being common give 1 | 4 = 5, and
    // words past the sixteenth have no bit. The hash must use name_word_value, the kind the common
    // words were hashed with.
    for_each_name_word(p, [&](std::size_t w, std::string_view word) {
        if (w >= 16 || word.size() < 2)
            return;
        if (std::binary_search(common.begin(), common.end(), key_hash(name_word_value, word)))
            p.common_words = static_cast<std::uint16_t>(p.common_words | 1u << w);
    });
}

// A run of consecutive new records with their keys, sorted for lookup by hash, and the best pairs
// found for them. The order of calls matters: after construction the holders are counted through
// entry(), then take_frequencies() turns them into weights, mark_common_words() flags name words,
// and offer() collects the scored pairs that kept() gives back.
class Chunk {
public:
    static std::size_t bytes_per_record(std::uint32_t top) {
        return sizeof(Person) + sizeof(Frequencies) + sizeof(SameWeights) +
               most_keys * sizeof(Entry) + top * sizeof(Kept) + 2 + most_keys;
    }

    Chunk(NewSide& news, std::uint64_t first, std::size_t capacity, std::uint32_t top)
        : m_first(first), m_people(capacity), m_top(top) {
        Shown shown;
        while (m_count < capacity && news.read(first + m_count, shown))
            m_people[m_count++] = person_of(shown);
        std::size_t total = 0;
        std::array<std::uint64_t, most_keys> hashes;
        for (std::size_t i = 0; i < m_count; ++i)
            total += key_hashes(m_people[i], hashes);
        m_entries = BigArray<Entry>(total);
        m_entry_count = total;
        std::size_t at = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            std::size_t n = key_hashes(m_people[i], hashes);
            for (std::size_t k = 0; k < n; ++k)
                m_entries[at++] = {hashes[k], static_cast<std::uint32_t>(i), 0};
        }
        // Brings equal hashes together, as find() needs; the first entry of such a group is the
        // one that carries `holders`.
        std::sort(m_entries.data(), m_entries.data() + total, [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.local < b.local;
        });
        // The fewest bits that give at least total / 4 + 1 buckets: 1000 entries ask for 251 and
        // get 8 bits, 256 buckets. Starting at 1 keeps bucket() from shifting by 64, which is
        // undefined.
        m_bits = 1;
        while ((std::size_t{1} << m_bits) < total / 4 + 1)
            ++m_bits;
        m_directory = BigArray<std::uint32_t>((std::size_t{1} << m_bits) + 1);
        std::size_t e = 0;
        // Slot b gets the first entry whose bucket is b or later, so an empty bucket starts where
        // the next one does. The extra slot at the end gets `total`, which lets find() read slot b
        // + 1 for the last bucket.
        for (std::size_t b = 0; b <= (std::size_t{1} << m_bits); ++b) {
            while (e < total && bucket(m_entries[e].hash) < b)
                ++e;
            m_directory[b] = static_cast<std::uint32_t>(e);
        }
        m_frequency = BigArray<Frequencies>(m_count);
        m_same = BigArray<SameWeights>(m_count);
        m_kept = BigArray<Kept>(m_count * top);
        m_kept_count = BigArray<std::uint8_t>(m_count);
    }

    std::uint64_t first() const { return m_first; }
    std::size_t count() const { return m_count; }
    const Person& person(std::size_t local) const { return m_people[local]; }

    /// The entries [begin, end) of `hash`; empty when the chunk has none.
    std::pair<std::size_t, std::size_t> find(std::uint64_t hash) const {
        // Equal hashes share a bucket, so scanning that bucket finds the whole group. `begin` is
        // then the entry whose `holders` counts for the hash.
        std::size_t b = bucket(hash);
        std::size_t e = m_directory[b], end = m_directory[b + 1];
        while (e < end && m_entries[e].hash < hash)
            ++e;
        std::size_t begin = e;
        while (e < end && m_entries[e].hash == hash)
            ++e;
        return {begin, e};
    }
    Entry& entry(std::size_t e) { return m_entries[e]; }
    const Entry& entry(std::size_t e) const { return m_entries[e]; }
    std::size_t entry_count() const { return m_entry_count; }

    /// After the count: the weight of "same" on each record's values, from their frequencies
    /// in the index.
    void take_frequencies(const Weights& weights) {
        for (std::size_t i = 0; i < m_count; ++i) {
            Frequencies& f = m_frequency[i];
            // A blank value keeps the 1, and max() below lifts a value that no index record holds
            // from 0 to 1, so same_weight() gets at least 1.
            f = {{1, 1, 1, 1}};
            for_each_key(m_people[i], [&](std::uint64_t kind, std::string_view text) {
                // The slots follow scored_fields, because the loop below pairs them by number.
                // Kinds that stand for part of a value have no slot.
                int slot = kind == name_value      ? 0
                           : kind == birthday_key  ? 1
                           : kind == phone_value   ? 2
                           : kind == address_value ? 3
                                                   : -1;
                if (slot < 0)
                    return;
                auto [begin, end] = find(key_hash(kind, text));
                if (begin < end)
                    f.of[slot] = std::max<std::uint32_t>(m_entries[begin].holders, 1);
            });
            for (std::size_t q = 0; q < 4; ++q)
                m_same[i].of[q] = weights.same_weight(scored_fields[q], f.of[q]);
        }
    }
    const std::int32_t (&same_weights(std::size_t local) const)[4] { return m_same[local].of; }

    void mark_common_words(const CommonWords& common) {
        for (std::size_t i = 0; i < m_count; ++i)
            mark_common_name_words(m_people[i], common);
    }

    /// Keeps the pair when it is among the best `top` of the record.
    void offer(std::size_t local, const Kept& pair) {
        // A record's slots are `top` in a row, best first, with the first n in use. The count is 8
        // bits wide and slots[n - 1] is read when full, so `top` has to lie between 1 and 255.
        Kept* slots = &m_kept[local * m_top];
        std::uint8_t& n = m_kept_count[local];
        if (n == m_top && !kept_before(pair, slots[n - 1]))
            return;
        // With room left the list grows by one; when full, the last pair gives way. With top 3 and
        // scores 900, 700, 500 in one band, a pair of 800 starts at slot 2, moves 700 there over
        // 500 and settles in slot 1.
        std::size_t at = n < m_top ? n++ : n - 1u;
        while (at > 0 && kept_before(pair, slots[at - 1])) {
            slots[at] = slots[at - 1];
            --at;
        }
        slots[at] = pair;
    }
    std::size_t kept_count(std::size_t local) const { return m_kept_count[local]; }
    const Kept& kept(std::size_t local, std::size_t k) const { return m_kept[local * m_top + k]; }

private:
    struct Frequencies {
        std::uint32_t of[4]; ///< name, birthday, phone, address
    };
    struct SameWeights {
        std::int32_t of[4];
    };
    // The top bits grow with the hash, so buckets follow the sort order of the entries; the
    // directory depends on that.
    std::size_t bucket(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash >> (64 - m_bits));
    }

    std::uint64_t m_first;
    std::size_t m_count = 0;
    BigArray<Person> m_people;
    BigArray<Entry> m_entries;
    std::size_t m_entry_count = 0;
    int m_bits = 1;
    BigArray<std::uint32_t> m_directory;
    BigArray<Frequencies> m_frequency;
    BigArray<SameWeights> m_same;
    BigArray<Kept> m_kept;
    BigArray<std::uint8_t> m_kept_count;
    std::uint32_t m_top;
};

// Calls visit(record number, record) for index records 1 ... count, read in large blocks.
template <class Visit> void stream_index(IndexFile& index, std::uint64_t count, Visit&& visit) {
    constexpr std::size_t block_records = 1834; // just over the read-ahead block
    std::vector<IndexRecord> block(block_records);
    for (std::uint64_t j0 = 1; j0 <= count;) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_records, count - j0 + 1));
        ReadResult read = index.file().read(j0, block.data()->bytes(), n * sizeof(IndexRecord));
        // Rounded up, so a cut-off last record counts as one, as in screen()'s count of the index:
        // bytes for two and a half records give 3.
        std::size_t got = (read.bytes + sizeof(IndexRecord) - 1) / sizeof(IndexRecord);
        for (std::size_t k = 0; k < got; ++k)
            visit(j0 + k, block[k]);
        if (got < n)
            return; // the file shrank meanwhile
        j0 += n;
    }
}

/// The name words that at least `common` of the index's first `records` records hold, counted
/// over the whole index, so that what is common does not hang on how the new records are cut
/// into chunks. A record gives at most most_name_words words, so at most most_name_words x
/// records / common words can be that common: a Misra-Gries pass with that many counters keeps
/// every one of them, and a second pass counts what it kept exactly.
CommonWords common_name_words(IndexFile& index, std::uint64_t records, std::uint32_t common) {
    std::array<std::uint64_t, most_name_words> words;
    auto words_of = [&](const IndexRecord& user) {
        std::size_t n = 0;
        for_each_key(person_of(user), [&](std::uint64_t kind, std::string_view text) {
            if (kind != name_word_value || n == words.size())
                return;
            std::uint64_t hash = key_hash(kind, text);
            if (std::find(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n), hash) ==
                words.begin() + static_cast<std::ptrdiff_t>(n))
                words[n++] = hash; // a record holds a word once, however often its name says it
        });
        return n;
    };
    // With 1,000,000 records and `common` at 500 this is 4 x 1,000,000 / 500 + 1 = 8001 counters,
    // whatever the number of different words.
    std::size_t slots = static_cast<std::size_t>(most_name_words * records / common) + 1;
    std::unordered_map<std::uint64_t, std::uint64_t> counters;
    counters.reserve(slots + 1);
    stream_index(index, records, [&](std::uint64_t, const IndexRecord& user) {
        std::size_t n = words_of(user);
        for (std::size_t k = 0; k < n; ++k) {
            if (auto at = counters.find(words[k]); at != counters.end()) {
                ++at->second;
            } else if (counters.size() < slots) {
                counters.emplace(words[k], 1);
            } else {
                // A word that finds the counters full takes one from each and isn't stored, so one
                // such step uses up slots + 1 mentions. There are mentions for fewer than `common`
                // steps, hence a word with `common` holders can't be brought down to 0.
                for (auto c = counters.begin(); c != counters.end();)
                    c = --c->second == 0 ? counters.erase(c) : std::next(c);
            }
        }
    });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    kept.reserve(counters.size());
    for (const auto& [hash, count] : counters)
        kept.emplace_back(hash, 0);
    counters = {};
    std::sort(kept.begin(), kept.end());
    stream_index(index, records, [&](std::uint64_t, const IndexRecord& user) {
        std::size_t n = words_of(user);
        for (std::size_t k = 0; k < n; ++k) {
            // The probe has count 0, so it sorts no later than the entry with its hash, whatever
            // that has reached. The hashes differ, so rising counts don't disturb the order.
            auto at =
                std::lower_bound(kept.begin(), kept.end(), std::pair{words[k], std::uint64_t{0}});
            if (at != kept.end() && at->first == words[k])
                ++at->second;
        }
    });
    CommonWords result;
    for (const auto& [hash, count] : kept)
        if (count >= common)
            result.push_back(hash);
    return result; // sorted, as kept is
}

// ---- the collector -------------------------------------------------------------------------

class Collector {
public:
    Collector(std::size_t budget, std::string_view owner)
        : m_capacity(std::max<std::size_t>(budget / 2 / sizeof(Pair), 16)), m_owner(owner) {}

    void add(const Pair& pair) {
        if (m_buffer.size() == m_capacity)
            spill();
        if (m_buffer.capacity() == 0)
            m_buffer.reserve(std::min<std::size_t>(m_capacity, 4096));
        m_buffer.push_back(pair);
    }
    // finish() can add one more run for the rest of the buffer, so screen() reads this before
    // calling it.
    std::size_t runs() const { return m_runs.size(); }

    void finish(const std::function<void(const Pair&)>& sink) {
        if (m_runs.empty()) {
            std::sort(m_buffer.begin(), m_buffer.end(), report_order);
            for (const Pair& p : m_buffer)
                sink(p);
            return;
        }
        // Once there is a run, the rest of the buffer becomes one too, so merge() reads from the
        // file alone. The swap gives the memory back, which clear() would not, before the cursors
        // take their own.
        spill();
        std::vector<Pair>().swap(m_buffer);
        merge(sink);
    }

private:
    struct Run {
        std::uint64_t first, count;
    };
    void spill() {
        if (m_buffer.empty())
            return;
        std::sort(m_buffer.begin(), m_buffer.end(), report_order);
        if (m_file.empty())
            m_file.push_back(TempFile::create(m_owner));
        // Pairs are written as their bytes in memory and read back the same way in merge(), so
        // Pair must stay free of pointers and owning members.
        m_file[0].write(m_written * sizeof(Pair), reinterpret_cast<const char*>(m_buffer.data()),
                        m_buffer.size() * sizeof(Pair));
        m_runs.push_back({m_written, m_buffer.size()});
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    void merge(const std::function<void(const Pair&)>& sink) {
        // The runs share the buffer's capacity: 1000 pairs over 4 runs give 250 each. A cursor
        // needs at least 1 to have a head.
        std::size_t per_run = std::max<std::size_t>(m_capacity / m_runs.size(), 1);
        struct Cursor {
            std::vector<Pair> buffer;
            std::size_t at = 0;
            std::uint64_t next, left;
        };
        std::vector<Cursor> cursors(m_runs.size());
        auto refill = [&](Cursor& c) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(per_run, c.left));
            c.buffer.resize(n);
            m_file[0].read(c.next * sizeof(Pair), reinterpret_cast<char*>(c.buffer.data()),
                           n * sizeof(Pair));
            c.next += n;
            c.left -= n;
            c.at = 0;
        };
        // priority_queue puts the greatest on top, so the comparison is turned round to bring up
        // the pair that comes first in the report.
        auto later = [&](std::size_t a, std::size_t b) {
            return report_order(cursors[b].buffer[cursors[b].at], cursors[a].buffer[cursors[a].at]);
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
        for (std::size_t r = 0; r < m_runs.size(); ++r) {
            cursors[r].next = m_runs[r].first;
            cursors[r].left = m_runs[r].count;
            refill(cursors[r]);
            heads.push(r);
        }
        while (!heads.empty()) {
            std::size_t r = heads.top();
            // The run leaves the heap before its cursor moves, because the comparison reads the
            // cursor. It goes back with its next pair, or stays out when it is used up.
            heads.pop();
            Cursor& c = cursors[r];
            sink(c.buffer[c.at]);
            if (++c.at == c.buffer.size()) {
                if (c.left == 0)
                    continue;
                refill(c);
            }
            heads.push(r);
        }
    }

    std::size_t m_capacity;
    std::string m_owner;
    std::vector<Pair> m_buffer;
    std::vector<TempFile> m_file;
    std::vector<Run> m_runs;
    std::uint64_t m_written = 0;
};

Band band_of(const Scored& s, const Settings& settings, bool& reported) {
    // An identical pair is reported and Likely at any score. When `reported` comes back false,
    // callers drop the pair and its band means nothing.
    reported = s.identical || s.score >= settings.review;
    return s.identical || s.score >= settings.likely ? Band::Likely : Band::Review;
}

// The users of the chunk's kept pairs, fetched in record order, then the new records: the
// pairs, whole, to the collector; `batch` at a time.
void collect_chunk(Chunk& chunk, NewSide& news, IndexFile& index, const Weights& weights,
                   const Settings& settings, Collector& collector, std::size_t batch) {
    struct Ref {
        std::uint32_t local, k;
        std::uint32_t old_record;
    };
    std::vector<Ref> refs;
    for (std::size_t i = 0; i < chunk.count(); ++i)
        for (std::size_t k = 0; k < chunk.kept_count(i); ++k)
            refs.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k),
                            chunk.kept(i, k).old_record});
    std::vector<Pair> pairs;
    // refs run by new record. Sorting a batch by old record makes the index reads go forward in
    // the file; the later sort by new record does the same for that side and lets pairs of one new
    // record share a read.
    for (std::size_t from = 0; from < refs.size(); from += batch) {
        std::size_t to = std::min(refs.size(), from + batch);
        std::sort(refs.begin() + static_cast<std::ptrdiff_t>(from),
                  refs.begin() + static_cast<std::ptrdiff_t>(to),
                  [](const Ref& a, const Ref& b) { return a.old_record < b.old_record; });
        pairs.assign(to - from, Pair{});
        for (std::size_t r = from; r < to; ++r) {
            Pair& p = pairs[r - from];
            p.new_record = static_cast<std::uint32_t>(chunk.first() + refs[r].local);
            p.old_record = refs[r].old_record;
            index.read(p.old_record, p.old_shown);
            p.score = static_cast<std::int32_t>(refs[r].local); // the local, until scored below
            // The band carries the slot k in the same way; after the sort below, these two are the
            // way back to the pair's Kept.
            p.band = static_cast<Band>(refs[r].k);
        }
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair& a, const Pair& b) { return a.new_record < b.new_record; });
        std::uint64_t shown_number = 0;
        Shown shown{};
        for (Pair& p : pairs) {
            if (p.new_record != shown_number) {
                news.read(p.new_record, shown);
                shown_number = p.new_record;
            }
            p.new_shown = shown;
            std::size_t local = static_cast<std::size_t>(p.score);
            const Kept& kept = chunk.kept(local, static_cast<std::size_t>(p.band));
            Scored s;
            s.score = kept.score;
            s.identical = false;
            for (std::size_t f = 0; f < field_count; ++f) {
                s.level[f] = Level::Unused;
                s.weight[f] = 0;
            }
            for (std::size_t q = 0; q < scored_fields.size(); ++q) {
                auto f = static_cast<std::size_t>(scored_fields[q]);
                s.level[f] = kept.level[q];
                s.weight[f] = kept.weight[q];
            }
            // Kept has no flag for this, but score_pair() sets Identical on the non-blank levels
            // of an identical pair, so one such level is enough.
            s.identical = kept.level[0] == Level::Identical || kept.level[1] == Level::Identical ||
                          kept.level[2] == Level::Identical || kept.level[3] == Level::Identical;
            if (s.identical && !identical(p.new_shown, p.old_shown)) {
                // Two records whose hashes agree by chance: scored as they are.
                Person a = person_of(p.new_shown), b = person_of(p.old_shown);
                s = score_pair(a, b, chunk.same_weights(local), weights);
                // score_pair() sees the same equal hashes and sets the flag again, so it is
                // cleared here and band_of() goes by the score.
                s.identical = false;
            }
            bool reported;
            p.band = band_of(s, settings, reported);
            if (!reported)
                continue;
            p.score = s.score;
            for (std::size_t f = 0; f < field_count; ++f) {
                p.level[f] = static_cast<std::uint8_t>(s.level[f]);
                p.weight[f] = s.weight[f];
            }
            collector.add(p);
        }
    }
}

} // namespace

// The order of kept_before() with the new record added. A pair of record numbers comes up once, so
// no two pairs tie and the merge gives the same order as the sort in memory.
bool report_order(const Pair& a, const Pair& b) {
    if (a.band != b.band)
        return a.band < b.band;
    if (a.score != b.score)
        return a.score > b.score;
    if (a.new_record != b.new_record)
        return a.new_record < b.new_record;
    return a.old_record < b.old_record;
}

// The score is the prior plus the weights of the scored fields, in hundredths of a bit. A prior of
// -2000 with name same at 900, birthday same at 850, phone blank and address differing at -300
// makes -2000 + 900 + 850 + 0 - 300 = -550.
Scored score_pair(const Person& a, const Person& b, const std::int32_t (&same)[4],
                  const Weights& weights) {
    Scored s;
    s.identical = a.raw_hash == b.raw_hash;
    s.score = weights.prior();
    for (std::size_t f = 0; f < field_count; ++f) {
        s.level[f] = Level::Unused;
        s.weight[f] = 0;
    }
    for (std::size_t q = 0; q < scored_fields.size(); ++q) {
        Field field = scored_fields[q];
        auto f = static_cast<std::size_t>(field);
        Level level = compare(field, a, b);
        std::int32_t w = 0;
        if (level == Level::Same)
            w = same[q];
        else if (level != Level::Blank)
            w = weights.weight(field, level);
        // Comes after the weight is chosen, so the label doesn't change the score; collect_chunk()
        // later tells identical pairs by it.
        if (s.identical && level != Level::Blank)
            level = Level::Identical;
        s.level[f] = level;
        s.weight[f] = static_cast<std::int16_t>(w);
        s.score += w;
    }
    return s;
}

std::optional<Scored> score_pair_at_least(const Person& a, const Person& b,
                                          const std::int32_t (&same)[4], const Weights& weights,
                                          std::int32_t least,
                                          const std::function<void()>& before_names) {
    // Identical records are returned even when they score under `least`, as band_of() reports them
    // anyway.
    if (a.raw_hash == b.raw_hash)
        return score_pair(a, b, same, weights);
    // The three other fields first; then the name only as far as the score can still reach
    // `least`.
    std::int32_t rest = weights.prior();
    for (std::size_t q = 1; q < scored_fields.size(); ++q) {
        Field field = scored_fields[q];
        Level level = compare(field, a, b);
        if (level == Level::Same)
            rest += same[q];
        else if (level != Level::Blank)
            rest += weights.weight(field, level);
    }
    if (a.name.empty() || b.name.empty())
        return rest >= least ? std::optional<Scored>(score_pair(a, b, same, weights))
                             : std::nullopt;
    // `top` bounds the name's weight when it is the same or swapped, `beyond` when it is neither.
    // With least 500, rest -200, top 900 and beyond 600, -200 + 900 = 700 goes on, but -200 + 600
    // = 400 falls short, so the exact comparison can already rule the pair out.
    std::int32_t top = std::max(same[0], weights.weight(Field::Name, Level::Swapped));
    std::int32_t beyond = weights.best_name_weight();
    if (rest + std::max(top, beyond) < least)
        return std::nullopt;
    // Only "same" or "swapped" can reach it: no Jaro-Winkler needed to tell.
    if (rest + beyond < least && compare_names_exactly(a, b) == Level::Differs)
        return std::nullopt;
    // screen() passes a callback that marks the common words of the very person `b` refers to, so
    // it has to run before the names are compared in full below.
    if (before_names)
        before_names();
    Scored s = score_pair(a, b, same, weights);
    return s.score >= least ? std::optional<Scored>(s) : std::nullopt;
}

Outcome screen(NewSide& news, IndexFile& index, const Settings& settings,
               const std::function<void(const Pair&, std::int32_t prior)>& sink,
               std::string_view report_name) {
    Outcome outcome;
    bool within = settings.mode == Mode::Within;
    std::uint64_t new_records = news.records();
    std::uint64_t index_records =
        (index.file().size() + index_record_length - 1) / index_record_length;
    outcome.new_records = new_records;
    outcome.index_records = index_records;
    if (new_records == 0 || index_records == 0)
        return outcome;
    Weights weights = measure_weights(news, index, new_records, index_records, within);
    outcome.measured_u = weights.is_measured();

    // A quarter goes to the collector and the rest to the chunk: of 256 MiB, 64 go to the
    // collector and 192 less 1 for the stream's block, 191, to the tables.
    std::size_t collector_budget = settings.budget / 4;
    Collector collector(collector_budget, report_name);
    std::size_t per_record = Chunk::bytes_per_record(settings.top);
    std::size_t tables_budget = settings.budget - collector_budget;
    tables_budget -= std::min(tables_budget / 2, std::size_t{1} << 20); // the stream's block
    std::size_t capacity = std::max<std::size_t>(tables_budget / per_record, 64);
    capacity = std::min<std::uint64_t>(capacity, new_records);
    std::map<std::pair<std::string, std::string>, std::uint32_t> skipped;

    // A word of the name that 1 index record in 2,000 holds (3 at least) is a name.
    auto common = static_cast<std::uint32_t>(std::max<std::uint64_t>(3, index_records / 2000));
    const CommonWords common_words = common_name_words(index, index_records, common);

    std::vector<std::uint32_t> candidates;
    std::array<std::uint64_t, most_keys> hashes;
    for (std::uint64_t first = 1; first <= new_records;) {
        // Freed at the end of the loop body, before the next one is built, so two chunks are never
        // in memory together.
        auto chunk = std::make_unique<Chunk>(news, first, capacity, settings.top);
        if (chunk->count() == 0)
            break;
        ++outcome.chunks;
        // Within one index, a chunk of 101 to 200 needs index records 1 to 199: record 150 meets
        // 151 to 200 here and 201 in a later chunk. A pair is thus met once, with the higher
        // number as the new record.
        std::uint64_t last = first + chunk->count() - 1;
        // Within the index, record j pairs only with the later records of the chunk.
        std::uint64_t index_end = within ? last - 1 : index_records;

        // The count: how many index records hold each key and value of the chunk.
        stream_index(index, within ? index_records : index_end,
                     [&](std::uint64_t, const IndexRecord& user) {
                         std::size_t n = key_hashes(person_of(user), hashes);
                         for (std::size_t k = 0; k < n; ++k) {
                             auto [begin, end] = chunk->find(hashes[k]);
                             // Stops at the largest value instead of wrapping to 0, which would
                             // make the commonest key look rare.
                             if (begin < end && chunk->entry(begin).holders != UINT32_MAX)
                                 ++chunk->entry(begin).holders;
                         }
                     });
        chunk->take_frequencies(weights);
        chunk->mark_common_words(common_words);
        for (std::size_t e = 0; e < chunk->entry_count();) {
            const Entry& head = chunk->entry(e);
            std::size_t end = e;
            while (end < chunk->entry_count() && chunk->entry(end).hash == head.hash)
                ++end;
            std::uint64_t kind = head.hash & 7;
            if (blocks(kind) && head.holders > most_key_holders) {
                // Entries hold hashes without text, so the text is found by visiting the keys of a
                // record that has this one and comparing hashes.
                for_each_key(chunk->person(head.local), [&](std::uint64_t k,
                                                            std::string_view text) {
                    if (k == kind && key_hash(k, text) == head.hash)
                        skipped[{std::string(kind_names[kind]), std::string(text)}] = head.holders;
                });
            }
            e = end;
        }

        // The pairs: every candidate the keys give, scored.
        stream_index(index, index_end, [&](std::uint64_t j, const IndexRecord& user) {
            Person old_person = person_of(user);
            std::size_t n = key_hashes(old_person, hashes);
            candidates.clear();
            for (std::size_t k = 0; k < n; ++k) {
                if (!blocks(hashes[k] & 7))
                    continue;
                auto [begin, end] = chunk->find(hashes[k]);
                // The same limit as for `skipped` above, so the keys listed there give no pairs
                // here; their records can still meet through a rarer key.
                if (begin == end || chunk->entry(begin).holders > most_key_holders)
                    continue;
                for (std::size_t e = begin; e < end; ++e)
                    candidates.push_back(chunk->entry(e).local);
            }
            if (candidates.empty())
                return;
            bool marked = false;
            // Runs at most once per index record, and not before a candidate gets as far as the
            // names.
            auto mark = [&] {
                if (!marked)
                    mark_common_name_words(old_person, common_words);
                marked = true;
            };
            std::sort(candidates.begin(), candidates.end());
            // Records that share several keys come up once per key; here they become one
            // candidate, scored and counted once.
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            for (std::uint32_t local : candidates) {
                if (within && first + local <= j)
                    continue;
                ++outcome.candidate_pairs;
                std::optional<Scored> scored =
                    score_pair_at_least(chunk->person(local), old_person,
                                        chunk->same_weights(local), weights, settings.review, mark);
                if (!scored)
                    continue;
                const Scored& s = *scored;
                bool reported;
                Band band = band_of(s, settings, reported);
                if (!reported)
                    continue;
                Kept kept{s.score, static_cast<std::uint32_t>(j), band, {}, {}};
                for (std::size_t q = 0; q < scored_fields.size(); ++q) {
                    kept.level[q] = s.level[static_cast<std::size_t>(scored_fields[q])];
                    kept.weight[q] = s.weight[static_cast<std::size_t>(scored_fields[q])];
                }
                chunk->offer(local, kept);
            }
        });

        collect_chunk(*chunk, news, index, weights, settings, collector,
                      std::max<std::size_t>(collector_budget / 2 / sizeof(Pair), 64));
        first = last + 1;
    }
    outcome.spilled_runs = collector.runs();
    // Counted on delivery, after the `top` limit and the second look at identical pairs, so the
    // numbers match what the sink got.
    collector.finish([&](const Pair& p) {
        ++outcome.pairs[static_cast<std::size_t>(p.band)];
        sink(p, weights.prior());
    });
    for (auto& [key, holders] : skipped)
        outcome.skipped.push_back({key.first, key.second, holders});
    return outcome;
}

} // namespace signupkit::likely
