#include "hits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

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

namespace {

// One key of one index record in the table of one test. Keys are the compared bytes (8 at
// most) packed into an integer: equal integers are equal bytes, blanks and NULs included.
struct KeyEntry {
    std::uint64_t key;
    std::uint32_t record_number;
};

std::uint64_t key_of(const char* bytes, std::size_t count) {
    std::uint64_t key = 0;
    std::memcpy(&key, bytes, count);
    return key;
}

// The index in memory: its records, and per test the (key, record number) pairs sorted, so
// that the records sharing a key are one run in ascending record order.
class IndexTables {
public:
    // What the tables of one record hold; the estimate is made from the file's length before
    // anything is read.
    static constexpr std::size_t bytes_per_record = sizeof(IndexRecord) + 3 * sizeof(KeyEntry);

    // Reads the index as the inner loop does: records 1, 2, ... up to the first that finds
    // nothing or after the first that comes up short (its missing bytes NUL), which is
    // ceil(length / 143) records. Nothing when they would not fit in `memory_budget`.
    static std::optional<IndexTables> load(IndexFile& index, std::size_t address_prefix,
                                           std::size_t memory_budget) {
        std::uint64_t count = record_count(index.file().size());
        if (count > std::numeric_limits<std::uint32_t>::max() ||
            count > memory_budget / bytes_per_record)
            return std::nullopt;
        std::optional<IndexTables> tables(std::in_place);
        std::vector<IndexRecord>& records = tables->m_records;
        records.reserve(static_cast<std::size_t>(count));
        IndexRecord record;
        for (std::uint64_t j = 1;; ++j) {
            ReadResult read = index.read(j, record);
            if (read.found_nothing())
                break;
            if (j > count) // the file grew since its length was taken: keep to the budget
                return std::nullopt;
            records.push_back(record);
            if (read.came_up_short())
                break;
        }
        for (std::vector<KeyEntry>& table : tables->m_tables)
            table.reserve(records.size());
        for (std::uint32_t j = 1; j <= records.size(); ++j) {
            const IndexRecord& user = records[j - 1];
            tables->m_tables[0].push_back({key_of(user.birthday, sizeof user.birthday), j});
            tables->m_tables[1].push_back({key_of(user.phone4, sizeof user.phone4), j});
            tables->m_tables[2].push_back({key_of(user.address, address_prefix), j});
        }
        for (std::vector<KeyEntry>& table : tables->m_tables)
            std::sort(table.begin(), table.end(), [](const KeyEntry& a, const KeyEntry& b) {
                return a.key != b.key ? a.key < b.key : a.record_number < b.record_number;
            });
        return tables;
    }

    static std::uint64_t record_count(std::uint64_t length) {
        return (length + index_record_length - 1) / index_record_length;
    }

    const IndexRecord& record(std::uint32_t record_number) const {
        return m_records[record_number - 1];
    }

    // Calls visit(record number, test) for every index record whose key equals the outer
    // record's key of that test, in (record number, test) order: the order of the nested loop.
    template <class Visit>
    void for_each_match(const std::array<std::uint64_t, 3>& keys, Visit&& visit) const {
        std::array<const KeyEntry*, 3> at{}, end{};
        for (std::size_t t = 0; t < 3; ++t) {
            const std::vector<KeyEntry>& table = m_tables[t];
            auto [first, last] = std::equal_range(
                table.begin(), table.end(), KeyEntry{keys[t], 0},
                [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
            at[t] = table.data() + (first - table.begin());
            end[t] = table.data() + (last - table.begin());
        }
        for (;;) {
            std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
            bool any = false;
            for (std::size_t t = 0; t < 3; ++t)
                if (at[t] != end[t] && (!any || at[t]->record_number < next)) {
                    next = at[t]->record_number;
                    any = true;
                }
            if (!any)
                return;
            for (std::size_t t = 0; t < 3; ++t)
                if (at[t] != end[t] && at[t]->record_number == next) {
                    visit(next, static_cast<DupTest>(t));
                    ++at[t];
                }
        }
    }

private:
    std::vector<IndexRecord> m_records;
    std::array<std::vector<KeyEntry>, 3> m_tables; // in test order
};

} // namespace

std::uint64_t fast_path_bytes(std::uint64_t index_length) {
    return IndexTables::record_count(index_length) * IndexTables::bytes_per_record;
}

Enumeration for_each_signup_hit_fast(SignupFile& signups, IndexFile& index,
                                     const SignupHitSink& sink, std::size_t memory_budget) {
    SignupRecord signup;
    ReadResult outer = signups.read(1, signup);
    // Like the nested loop, a sign-up file without records leaves the index unread.
    if (outer.found_nothing())
        return Enumeration::Fast;
    std::optional<IndexTables> tables =
        IndexTables::load(index, signup_address_prefix, memory_budget);
    if (!tables) {
        for_each_signup_hit_nested(signups, index, sink);
        return Enumeration::Nested;
    }
    for (std::uint64_t r = 1;; ++r) {
        if (r > 1) {
            outer = signups.read(r, signup);
            if (outer.found_nothing())
                break;
        }
        std::array<char, 4> phone4 = phone4_of(field(signup.phone));
        std::array<std::uint64_t, 3> keys = {key_of(signup.birthday, sizeof signup.birthday),
                                             key_of(phone4.data(), phone4.size()),
                                             key_of(signup.address, signup_address_prefix)};
        tables->for_each_match(keys, [&](std::uint32_t j, DupTest test) {
            sink({r, signup, j, tables->record(j), test});
        });
        if (outer.came_up_short())
            break;
    }
    return Enumeration::Fast;
}

Enumeration for_each_candidate_hit_fast(IndexFile& candidates, IndexFile& index,
                                        const CandidateHitSink& sink, std::size_t memory_budget) {
    IndexRecord candidate;
    ReadResult outer = candidates.read(1, candidate);
    if (outer.found_nothing())
        return Enumeration::Fast;
    std::optional<IndexTables> tables =
        IndexTables::load(index, candidate_address_prefix, memory_budget);
    if (!tables) {
        for_each_candidate_hit_nested(candidates, index, sink);
        return Enumeration::Nested;
    }
    for (std::uint64_t i = 1;; ++i) {
        if (i > 1) {
            outer = candidates.read(i, candidate);
            if (outer.found_nothing())
                break;
        }
        std::array<std::uint64_t, 3> keys = {key_of(candidate.birthday, sizeof candidate.birthday),
                                             key_of(candidate.phone4, sizeof candidate.phone4),
                                             key_of(candidate.address, candidate_address_prefix)};
        tables->for_each_match(keys, [&](std::uint32_t j, DupTest test) {
            const IndexRecord& user = tables->record(j);
            if (!same_bytes(candidate.name, user.name, sizeof user.name))
                sink({i, candidate, j, user, test});
        });
        if (outer.came_up_short())
            break;
    }
    return Enumeration::Fast;
}

} // namespace signupkit
