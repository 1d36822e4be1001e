// The enumeration of both screens, written once over a screen description (screens.h).
//
// Key tables are built over the smaller side. When that is the index, the outer file is
// streamed against them once and the hits come out in report order as found. Otherwise the
// outer file is cut into chunks whose tables fit; for each chunk the index is streamed once
// in large blocks, its hits are collected in memory per outer record (written out as sorted
// runs to scratch files when they outgrow the budget, and merged back), and the chunk's
// report is written before the next chunk is read.

#include "hits.h"

#include "big_array.h"
#include "hit_runs.h"
#include "key_runs.h"
#include "screens.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace signupkit {

namespace {

constexpr std::size_t ahead = 16; // records whose table slots are fetched into the cache ahead

std::uint64_t records_in(std::uint64_t length, std::size_t record_length) {
    return (length + record_length - 1) / record_length;
}

// Adds keys to the three tables in record order, each `ahead` records after its table slots
// were fetched into the cache, and half as many after the runs those slots name: the slots
// and runs of a big table lie far apart. Only that many keys
// are held, not a table of them.
class KeyAdder {
public:
    explicit KeyAdder(std::array<KeyRuns, 3>& runs) : m_runs(runs) {}
    void add(const Keys& keys) {
        for (std::size_t t = 0; t < 3; ++t)
            m_runs[t].prefetch(keys[t]);
        if (m_held == ahead)
            add_oldest();
        // Half way: the slots fetched then are in the cache; fetch the runs they name.
        if (m_held >= ahead / 2) {
            const Keys& half = m_waiting[(m_first + m_held - ahead / 2) % ahead];
            for (std::size_t t = 0; t < 3; ++t)
                m_runs[t].prefetch_run(half[t]);
        }
        m_waiting[(m_first + m_held++) % ahead] = keys;
    }
    void finish() {
        while (m_held > 0)
            add_oldest();
        for (KeyRuns& table : m_runs)
            table.finish();
    }

private:
    void add_oldest() {
        for (std::size_t t = 0; t < 3; ++t)
            m_runs[t].add(m_waiting[m_first][t]);
        m_first = (m_first + 1) % ahead;
        --m_held;
    }
    std::array<KeyRuns, 3>& m_runs;
    std::array<Keys, ahead> m_waiting;
    std::size_t m_first = 0, m_held = 0;
};

// ---- tables over the index ---------------------------------------------------------------

// The index in memory: its records, and per test the runs of record numbers sharing a key.
template <class Screen> class IndexTables {
public:
    // What the tables of one record hold; the estimate is made from the file's length before
    // anything is read.
    static constexpr std::size_t bytes_per_record =
        sizeof(IndexRecord) + 3 * KeyRuns::bytes_per_record;

    // Reads the index as the inner loop does: records 1, 2, ... up to the first that finds
    // nothing or after the first that comes up short (its missing bytes NUL), which is
    // ceil(length / 143) records. Nothing when the file grew past `count` records meanwhile.
    static std::optional<IndexTables> load(IndexFile& index, std::uint64_t count) {
        BigArray<IndexRecord> records(static_cast<std::size_t>(count));
        ReadResult read = index.file().read(1, records.data()->bytes(),
                                            static_cast<std::size_t>(count) * sizeof(IndexRecord));
        char more;
        if (read.whole && !index.file().read(count + 1, &more, 1).found_nothing())
            return std::nullopt;
        // Or it shrank: the records are those that were there.
        auto n = static_cast<std::size_t>(records_in(read.bytes, index_record_length));
        std::optional<IndexTables> tables(std::in_place, std::move(records), n);
        KeyAdder adder(tables->m_runs);
        for (std::size_t j = 0; j < n; ++j)
            adder.add(index_keys<Screen>(tables->m_records[j]));
        adder.finish();
        return tables;
    }

    IndexTables(BigArray<IndexRecord> records, std::size_t count)
        : m_records(std::move(records)), m_runs{KeyRuns(count), KeyRuns(count), KeyRuns(count)} {}

    const IndexRecord& record(std::uint32_t record_number) const {
        return m_records[record_number - 1];
    }

    // Calls visit(record number, test) for every index record whose key equals the outer
    // record's key of that test, in (record number, test) order: the order of the nested loop.
    template <class Visit> void for_each_match(const Keys& keys, Visit&& visit) const {
        std::array<std::span<const std::uint32_t>, 3> runs;
        for (std::size_t t = 0; t < 3; ++t)
            runs[t] = m_runs[t].find(keys[t]);
        // The matched records lie anywhere in the index: each is fetched into the cache when
        // found and visited `ahead` matches later, so that the misses overlap.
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

// ---- tables over the outer file ----------------------------------------------------------

// The hits of one chunk, in the order found (index record, then test, then outer record).
// Index records that hit are stored once, from the front of one arena; the hits, from its
// back. To give them in report order they are sorted by outer record, which keeps the order
// found within each outer record: the report's order there.
class HitCollector {
public:
    static constexpr std::size_t bytes_per_outer_record = sizeof(std::uint32_t);
    static constexpr std::size_t least_bytes = 4096; // whatever the budget: a few index records' hits

    HitCollector(std::size_t outer_records, std::size_t bytes)
        : m_arena(std::max(bytes, least_bytes) / 8), m_bytes(std::max(bytes, least_bytes) / 8 * 8),
          m_counts(outer_records + 1), m_outer_records(outer_records) {}

    // Adds the hit of chunk record `outer` (from 1); false when the arena is full.
    bool add(std::size_t outer, std::uint64_t index_number, const IndexRecord& record,
             DupTest test) {
        bool new_record = m_stored == 0 || stored(m_stored - 1).index_number != index_number;
        // Each hit takes its entry and, while sorting, its place in the sorted order.
        std::size_t need = (m_stored + new_record) * sizeof(Stored) +
                           (m_entries + 1) * (sizeof(Entry) + sizeof(std::uint32_t));
        if (need > m_bytes || m_stored + new_record >= (std::size_t{1} << 30))
            return false;
        if (new_record) {
            Stored& s = stored(m_stored++);
            s.index_number = index_number;
            s.record = record;
        }
        entry(m_entries++) = {static_cast<std::uint32_t>(outer),
                              static_cast<std::uint32_t>((m_stored - 1) << 2 |
                                                         static_cast<unsigned>(test))};
        return true;
    }

    bool empty() const { return m_entries == 0; }

    // The most bytes the hits of `outer_records` against `index_records` can take: each index
    // record stored once, each pair hitting on every test. A small board needs no more than
    // that, and so does not ask the system for the whole budget's address space.
    static std::size_t most_bytes(std::size_t outer_records, std::uint64_t index_records) {
        constexpr std::uint64_t limit = std::uint64_t{1} << 62;
        constexpr std::uint64_t per_entry = sizeof(Entry) + sizeof(std::uint32_t);
        std::uint64_t per_index = sizeof(Stored) + 3 * per_entry * outer_records;
        if (index_records > limit / per_index)
            return static_cast<std::size_t>(-1);
        std::uint64_t bytes = index_records * per_index;
        return bytes < static_cast<std::size_t>(-1) ? static_cast<std::size_t>(bytes)
                                                    : static_cast<std::size_t>(-1);
    }

    // Calls visit(outer, index number, record, test) for every hit in report order.
    template <class Visit> void for_each(Visit&& visit) {
        // A counting sort by outer record into the space between the stored records and the
        // entries; the order found is kept within each outer record.
        std::uint32_t* counts = m_counts.data();
        std::memset(counts, 0, (m_outer_records + 1) * sizeof(std::uint32_t));
        for (std::size_t k = 0; k < m_entries; ++k)
            ++counts[entry(k).outer];
        std::uint32_t start = 0;
        for (std::size_t o = 0; o <= m_outer_records; ++o)
            start += std::exchange(counts[o], start);
        std::uint32_t* sorted = reinterpret_cast<std::uint32_t*>(
            m_arena_bytes() + m_bytes - m_entries * sizeof(Entry) - m_entries * sizeof(std::uint32_t));
        for (std::size_t k = 0; k < m_entries; ++k) {
            const Entry& e = entry(k);
            sorted[counts[e.outer]++] = e.stored_and_test;
        }
        // counts[o] is now where the hits of outer record o + 1 start.
        std::size_t k = 0;
        for (std::size_t outer = 1; outer <= m_outer_records; ++outer) {
            for (std::size_t end = counts[outer]; k < end; ++k) {
                // The stored records lie anywhere in the arena: fetch them ahead.
                if (k + ahead < m_entries) {
                    const char* later = reinterpret_cast<const char*>(&stored(sorted[k + ahead] >> 2));
                    __builtin_prefetch(later);
                    __builtin_prefetch(later + 64);
                    __builtin_prefetch(later + sizeof(Stored) - 1);
                }
                const Stored& s = stored(sorted[k] >> 2);
                visit(outer, s.index_number, s.record, static_cast<DupTest>(sorted[k] & 3));
            }
        }
    }

    void clear() { m_stored = m_entries = 0; }

private:
    struct Stored {
        std::uint64_t index_number;
        IndexRecord record;
    };
    struct Entry {
        std::uint32_t outer;           ///< the chunk's outer record, from 1
        std::uint32_t stored_and_test; ///< the Stored's position << 2 | the test
    };
    char* m_arena_bytes() { return reinterpret_cast<char*>(m_arena.data()); }
    Stored& stored(std::size_t position) { return reinterpret_cast<Stored*>(m_arena_bytes())[position]; }
    Entry& entry(std::size_t number) {
        return reinterpret_cast<Entry*>(m_arena_bytes() + m_bytes)[-1 - static_cast<std::ptrdiff_t>(number)];
    }

    BigArray<std::uint64_t> m_arena;
    std::size_t m_bytes;
    std::size_t m_stored = 0, m_entries = 0;
    BigArray<std::uint32_t> m_counts; ///< per outer record, while sorting
    std::size_t m_outer_records;
};

template <class Screen> class OuterChunk {
public:
    using Kept = typename Screen::Kept;
    static constexpr std::size_t bytes_per_record =
        sizeof(Kept) + 3 * KeyRuns::bytes_per_record + HitCollector::bytes_per_outer_record;

    // Reads records first, first + 1, ... (at most `capacity`) and builds their tables.
    // `ended` is set when the outer file ends within them.
    OuterChunk(typename Screen::OuterFile& file, std::uint64_t first, std::size_t capacity,
               bool& ended)
        : m_first(first), m_kept(capacity), m_runs{KeyRuns(capacity), KeyRuns(capacity),
                                                   KeyRuns(capacity)} {
        KeyAdder adder(m_runs);
        typename Screen::Outer scratch;
        ended = false;
        while (m_count < capacity) {
            ReadResult result;
            const auto& outer = Screen::view(file, first + m_count, scratch, result);
            if (result.found_nothing()) {
                ended = true;
                break;
            }
            adder.add(Screen::outer_keys(outer));
            Screen::keep(m_kept[m_count], outer);
            ++m_count;
            if (result.came_up_short()) {
                ended = true;
                break;
            }
        }
        adder.finish();
    }

    std::uint64_t first() const { return m_first; }
    std::size_t count() const { return m_count; }
    const KeyRuns& runs(std::size_t test) const { return m_runs[test]; }
    const Kept& kept(std::size_t record) const { return m_kept[record - 1]; }

private:
    std::uint64_t m_first;
    std::size_t m_count = 0;
    BigArray<Kept> m_kept;
    std::array<KeyRuns, 3> m_runs;
};

// What the budget gives each part when the tables are over the outer file.
struct OuterPlan {
    std::size_t stream_records; ///< index records read per block
    std::size_t chunk_records;  ///< outer records per chunk
    std::size_t run_budget;     ///< the spilled runs' buffers
};

template <class Screen> OuterPlan plan_outer(std::size_t budget, std::uint64_t outer_records) {
    OuterPlan plan;
    // Blocks of just over 256 KiB: read straight into the block, not through the file's
    // read-ahead, and small enough that the kernel's copy and the probing that follows stay
    // in the core's own cache (a 1 MiB block takes half as long again).
    plan.stream_records = std::clamp<std::size_t>(budget / 16 / sizeof(IndexRecord), 1, 1834);
    plan.run_budget = budget / 2;
    // The tables take up to two thirds; the rest is the hits' arena.
    std::uint64_t fit = std::max<std::size_t>(1, budget / 3 * 2 / OuterChunk<Screen>::bytes_per_record);
    fit = std::min<std::uint64_t>(fit, std::numeric_limits<std::uint32_t>::max() - 1);
    // A file that grows while it is read is cut into more chunks; one of the estimated size
    // leaves the rest of the budget to the hits.
    plan.chunk_records = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(fit, outer_records)));
    return plan;
}

template <class Screen>
void screen_outer_chunks(typename Screen::OuterFile& outer_file, IndexFile& index,
                         const std::function<void(const typename Screen::Hit&)>& sink,
                         std::size_t budget, std::string_view report_name,
                         std::uint64_t outer_records, std::uint64_t index_records,
                         ScreeningRun& run) {
    run.tables = ScreeningRun::Tables::Outer;
    OuterPlan plan = plan_outer<Screen>(budget, outer_records);
    typename Screen::Outer scratch;
    std::uint64_t first = 1;
    for (bool ended = false; !ended;) {
        // The last chunk takes the records the file's length promised; a file that grew
        // meanwhile gives more chunks.
        std::uint64_t left = outer_records >= first ? outer_records - first + 1 : 0;
        std::size_t capacity = left > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                              plan.chunk_records, left))
                                        : plan.chunk_records;
        std::optional<OuterChunk<Screen>> chunk(std::in_place, outer_file, first, capacity, ended);
        std::size_t count = chunk->count();
        if (count == 0)
            break;
        ++run.chunks;

        std::size_t used = count * OuterChunk<Screen>::bytes_per_record +
                           plan.stream_records * sizeof(IndexRecord) +
                           HitRuns::write_buffer_bytes(plan.run_budget);
        std::optional<HitRuns> runs;
        // An index that grows while it is read only makes the arena spill sooner.
        std::optional<HitCollector> hits(
            std::in_place, count,
            std::min(budget > used ? budget - used : 0, HitCollector::most_bytes(count, index_records)));
        auto spill = [&] {
            if (!runs)
                runs.emplace(report_name, plan.run_budget);
            hits->for_each([&](std::size_t outer, std::uint64_t j, const IndexRecord& record,
                               DupTest test) {
                SpilledHit h;
                h.outer = chunk->first() + outer - 1;
                h.index = j;
                h.record = record;
                h.test = static_cast<std::uint8_t>(test);
                runs->add(h);
            });
            runs->end_run();
            ++run.spilled_runs;
            hits->clear();
        };

        // The index, once, in large blocks.
        {
            BigArray<IndexRecord> block(plan.stream_records);
            std::uint64_t j0 = 1;
            for (bool index_ended = false; !index_ended;) {
                ReadResult read = index.file().read(j0, block.data()->bytes(),
                                                    plan.stream_records * sizeof(IndexRecord));
                if (read.found_nothing())
                    break;
                index_ended = read.came_up_short();
                auto n = static_cast<std::size_t>(records_in(read.bytes, index_record_length));
                bool fetch_ahead = !chunk->runs(0).small();
                for (std::size_t k = 0; k < n; ++k) {
                    // The filter bits of the keys `ahead` records on, and half way there
                    // (their filter bits in the cache by then) the slots of those it lets by.
                    if (fetch_ahead) {
                        if (k + ahead < n) {
                            Keys later = index_keys<Screen>(block[k + ahead]);
                            for (std::size_t t = 0; t < 3; ++t)
                                chunk->runs(t).prefetch_filter(later[t]);
                        }
                        if (k + ahead / 2 < n) {
                            Keys half = index_keys<Screen>(block[k + ahead / 2]);
                            for (std::size_t t = 0; t < 3; ++t)
                                chunk->runs(t).prefetch_slot(half[t]);
                        }
                    }
                    const IndexRecord& user = block[k];
                    Keys keys = index_keys<Screen>(user);
                    for (std::size_t t = 0; t < 3; ++t)
                        for (std::uint32_t outer : chunk->runs(t).find(keys[t])) {
                            if (!Screen::pair_counts(chunk->kept(outer), user))
                                continue;
                            if (!hits->add(outer, j0 + k, user, static_cast<DupTest>(t))) {
                                spill();
                                hits->add(outer, j0 + k, user, static_cast<DupTest>(t));
                            }
                        }
                }
                j0 += n;
            }
        }

        // The chunk's report, outer record by outer record.
        std::uint64_t first_number = chunk->first();
        std::uint64_t current = 0;
        const typename Screen::Outer* outer = nullptr;
        auto emit = [&](std::uint64_t r, std::uint64_t j, const IndexRecord& record, DupTest test) {
            if (r != current) {
                ReadResult result;
                outer = &Screen::view(outer_file, r, scratch, result);
                current = r;
            }
            sink({r, *outer, j, record, test});
        };
        if (!runs) {
            chunk.reset();
            hits->for_each([&](std::size_t o, std::uint64_t j, const IndexRecord& record,
                               DupTest test) { emit(first_number + o - 1, j, record, test); });
        } else {
            if (!hits->empty())
                spill();
            chunk.reset();
            hits.reset();
            run.merge_passes += runs->merge([&](const SpilledHit& h) {
                emit(h.outer, h.index, h.record, static_cast<DupTest>(h.test));
            });
        }
        first += count;
    }
}

template <class Screen>
ScreeningRun screen(typename Screen::OuterFile& outer_file, IndexFile& index,
                    const std::function<void(const typename Screen::Hit&)>& sink,
                    std::size_t budget, std::string_view report_name) {
    ScreeningRun run;
    typename Screen::Outer scratch;
    ReadResult outer_read;
    Screen::view(outer_file, 1, scratch, outer_read);
    // Like the nested loop, an outer file without records leaves the index unread.
    if (outer_read.found_nothing())
        return run;

    std::uint64_t outer_records =
        records_in(Screen::outer_file_length(outer_file), Screen::outer_record_length);
    std::uint64_t index_records = records_in(index.file().size(), index_record_length);
    std::uint64_t index_bytes = index_records * IndexTables<Screen>::bytes_per_record;
    std::uint64_t outer_bytes = outer_records * OuterChunk<Screen>::bytes_per_record;
    if (index_bytes <= budget && index_bytes < outer_bytes &&
        index_records < std::numeric_limits<std::uint32_t>::max()) {
        if (std::optional<IndexTables<Screen>> tables = IndexTables<Screen>::load(index, index_records)) {
            run.tables = ScreeningRun::Tables::Index;
            for (std::uint64_t r = 1;; ++r) {
                const auto& outer = Screen::view(outer_file, r, scratch, outer_read);
                if (outer_read.found_nothing())
                    break;
                Keys keys = Screen::outer_keys(outer);
                typename Screen::Kept kept;
                Screen::keep(kept, outer);
                tables->for_each_match(keys, [&](std::uint32_t j, DupTest test) {
                    const IndexRecord& user = tables->record(j);
                    if (Screen::pair_counts(kept, user))
                        sink({r, outer, j, user, test});
                });
                if (outer_read.came_up_short())
                    break;
            }
            return run;
        }
        // The index grew while it was read: stream it instead.
    }
    screen_outer_chunks<Screen>(outer_file, index, sink, budget, report_name, outer_records, index_records,
                                run);
    return run;
}

} // namespace

ScreeningRun for_each_signup_hit(SignupFile& signups, IndexFile& index, const SignupHitSink& sink,
                                 std::size_t memory_budget, std::string_view report_name) {
    return screen<SignupScreen>(signups, index, sink, memory_budget, report_name);
}

ScreeningRun for_each_candidate_hit(IndexFile& candidates, IndexFile& index,
                                    const CandidateHitSink& sink, std::size_t memory_budget,
                                    std::string_view report_name) {
    return screen<CandidateScreen>(candidates, index, sink, memory_budget, report_name);
}

} // namespace signupkit
