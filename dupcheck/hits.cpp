#include "hits.h"

#include "big_array.h"
#include "key_runs.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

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

// The index in memory: its records, and per test the runs of record numbers sharing a key.
class IndexTables {
public:
    // What the tables of one record hold; the estimate is made from the file's length before
    // anything is read.
    static constexpr std::size_t bytes_per_record =
        sizeof(IndexRecord) + 3 * KeyRuns::bytes_per_record;

    // Reads the index as the inner loop does: records 1, 2, ... up to the first that finds
    // nothing or after the first that comes up short (its missing bytes NUL), which is
    // ceil(length / 143) records. Nothing when they would not fit in `memory_budget`.
    static std::optional<IndexTables> load(IndexFile& index, std::size_t address_prefix,
                                           std::size_t memory_budget) {
        std::uint64_t count = record_count(index.file().size());
        if (count >= std::numeric_limits<std::uint32_t>::max() ||
            count > memory_budget / bytes_per_record)
            return std::nullopt;
        BigArray<IndexRecord> records(static_cast<std::size_t>(count));
        ReadResult read = index.file().read(1, records.data()->bytes(),
                                            static_cast<std::size_t>(count) * sizeof(IndexRecord));
        // The file grew since its length was taken: keep to the budget.
        char more;
        if (read.whole && !index.file().read(count + 1, &more, 1).found_nothing())
            return std::nullopt;
        // Or it shrank: the records are those that were there.
        auto n = static_cast<std::size_t>(record_count(read.bytes));
        std::optional<IndexTables> tables(std::in_place, std::move(records), n);
        auto keys = [&](std::size_t j) {
            const IndexRecord& user = tables->m_records[j];
            return std::array<std::uint64_t, 3>{key_of(user.birthday, sizeof user.birthday),
                                                key_of(user.phone4, sizeof user.phone4),
                                                key_of(user.address, address_prefix)};
        };
        constexpr std::size_t ahead = 16; // records whose slots are fetched ahead
        for (std::size_t j = 0; j < n; ++j) {
            if (j + ahead < n) {
                std::array<std::uint64_t, 3> later = keys(j + ahead);
                for (std::size_t t = 0; t < 3; ++t)
                    tables->m_runs[t].prefetch(later[t]);
            }
            std::array<std::uint64_t, 3> now = keys(j);
            for (std::size_t t = 0; t < 3; ++t)
                tables->m_runs[t].add(now[t]);
        }
        for (KeyRuns& runs : tables->m_runs)
            runs.finish();
        return tables;
    }

    IndexTables(BigArray<IndexRecord> records, std::size_t count)
        : m_records(std::move(records)), m_runs{KeyRuns(count), KeyRuns(count), KeyRuns(count)} {}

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
        std::array<std::span<const std::uint32_t>, 3> runs;
        for (std::size_t t = 0; t < 3; ++t)
            runs[t] = m_runs[t].find(keys[t]);
        // The matched records lie anywhere in the index: each is fetched into the cache when
        // found and visited `ahead` matches later, so that the misses overlap.
        constexpr std::size_t ahead = 16;
        std::array<std::pair<std::uint32_t, DupTest>, ahead> waiting;
        std::size_t first = 0, count = 0;
        auto found = [&](std::uint32_t j, DupTest test) {
            const char* bytes = record(j).bytes();
            for (std::size_t line = 0; line < sizeof(IndexRecord); line += 64)
                __builtin_prefetch(bytes + line);
            __builtin_prefetch(bytes + sizeof(IndexRecord) - 1);
            if (count == ahead) {
                visit(waiting[first].first, waiting[first].second);
                waiting[first] = {j, test};
                first = (first + 1) % ahead;
            } else {
                waiting[(first + count++) % ahead] = {j, test};
            }
        };
        std::array<std::size_t, 3> at{};
        for (;;) {
            std::uint32_t next = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t t = 0; t < 3; ++t)
                if (at[t] < runs[t].size() && runs[t][at[t]] < next)
                    next = runs[t][at[t]];
            if (next == std::numeric_limits<std::uint32_t>::max())
                break;
            for (std::size_t t = 0; t < 3; ++t)
                if (at[t] < runs[t].size() && runs[t][at[t]] == next) {
                    found(next, static_cast<DupTest>(t));
                    ++at[t];
                }
        }
        for (; count > 0; --count, first = (first + 1) % ahead)
            visit(waiting[first].first, waiting[first].second);
    }

private:
    BigArray<IndexRecord> m_records;
    std::array<KeyRuns, 3> m_runs; // in test order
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
