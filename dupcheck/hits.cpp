// The enumeration of both screens, written once over a screen description (screens.h).
//
// Key tables are built over the smaller side. When that is the index, the outer file is
// streamed against them once and the hits come out in report order as found. Otherwise the
// outer file is cut into chunks whose tables fit; for each chunk the index is streamed once
// in large blocks, its hits are collected in memory per outer record (written out as sorted
// runs to a scratch file of at most the budget when they outgrow the memory, and merged
// back), and the chunk's report is written before the next chunk is read. A chunk whose hits
// do not fit even so is cut where it stands, its last records left to the next chunk; a
// chunk of one outer record needs no room at all, since its hits come in report order.

#include "hits.h"

#include "big_array.h"
#include "hit_runs.h"
#include "key_runs.h"
#include "look_ahead.h"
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

std::uint64_t records_in(std::uint64_t length, std::size_t record_length) {
    return (length + record_length - 1) / record_length;
}

// Adds keys to the three tables in record order, each after its table slots were fetched into
// the cache and, half way, the runs those slots name: the slots and runs of a big table lie far
// apart. Only the keys waiting are held, not a table of them.
class KeyAdder {
public:
    explicit KeyAdder(std::array<KeyRuns, 3>& runs) : m_waiting(Steps{runs}) {}
    void add(const Keys& keys) { m_waiting.push(keys); }
    void finish() {
        m_waiting.finish();
        for (KeyRuns& table : m_waiting.steps().runs)
            table.finish();
    }

private:
    struct Steps {
        std::array<KeyRuns, 3>& runs;
        void fetch(const Keys& keys) const {
            for (std::size_t t = 0; t < 3; ++t)
                runs[t].prefetch(keys[t]);
        }
        void fetch_further(const Keys& keys) const {
            for (std::size_t t = 0; t < 3; ++t)
                runs[t].prefetch_run(keys[t]);
        }
        void handle(const Keys& keys) const {
            for (std::size_t t = 0; t < 3; ++t)
                runs[t].add(keys[t]);
        }
    };
    LookAhead<Keys, Steps> m_waiting;
};

// The three cache lines an index record may span.
void prefetch_record(const IndexRecord* record) {
    const char* bytes = reinterpret_cast<const char*>(record);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + sizeof(IndexRecord) - 1);
}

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
        // found and visited some matches later, so that the misses overlap.
        struct Match {
            std::uint32_t record_number;
            DupTest test;
        };
        // The steps hold plain pointers: fetches through a reference to the tables were
        // dropped by the compiler.
        struct Steps {
            const IndexRecord* records;
            Visit& visit;
            void fetch(const Match& match) const { prefetch_record(records + match.record_number - 1); }
            void fetch_further(const Match&) const {}
            void handle(const Match& match) const { visit(match.record_number, match.test); }
        };
        LookAhead<Match, Steps> waiting(Steps{m_records.data(), visit});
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
                    waiting.push({next, static_cast<DupTest>(t)});
                    ++at[t];
                }
        }
        waiting.finish();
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

    // An arena of `bytes` (least_bytes at least) for chunks of up to `outer_records`, kept
    // from chunk to chunk so that its pages are filled once.
    HitCollector(std::size_t outer_records, std::size_t bytes)
        : m_arena(std::max(bytes, least_bytes) / 8), m_bytes(std::max(bytes, least_bytes) / 8 * 8),
          m_counts(outer_records + 1), m_outer_records(outer_records) {}

    // Empties the arena for a chunk of `outer_records`, at most those it was made for.
    void start(std::size_t outer_records) {
        m_outer_records = outer_records;
        clear();
    }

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
        for (std::size_t outer = 0; outer <= m_outer_records; ++outer)
            start += std::exchange(counts[outer], start);
        std::uint32_t* sorted = reinterpret_cast<std::uint32_t*>(
            m_arena_bytes() + m_bytes - m_entries * sizeof(Entry) - m_entries * sizeof(std::uint32_t));
        for (std::size_t k = 0; k < m_entries; ++k) {
            const Entry& e = entry(k);
            sorted[counts[e.outer]++] = e.stored_and_test;
        }
        // counts[outer] is now where the hits of outer record outer + 1 start. The stored
        // records lie anywhere in the arena: each is fetched ahead of its visit.
        struct Sorted {
            std::uint32_t outer;
            std::uint32_t stored_and_test;
        };
        // Plain pointers: fetches through a reference to the collector were dropped by the
        // compiler.
        struct Steps {
            const Stored* stored;
            Visit& visit;
            void fetch(const Sorted& hit) const {
                const char* bytes = reinterpret_cast<const char*>(stored + (hit.stored_and_test >> 2));
                __builtin_prefetch(bytes);
                __builtin_prefetch(bytes + 64);
                __builtin_prefetch(bytes + sizeof(Stored) - 1);
            }
            void fetch_further(const Sorted&) const {}
            void handle(const Sorted& hit) const {
                const Stored& s = stored[hit.stored_and_test >> 2];
                visit(hit.outer, s.index_number, s.record, static_cast<DupTest>(hit.stored_and_test & 3));
            }
        };
        LookAhead<Sorted, Steps> waiting(Steps{&stored(0), visit});
        std::size_t k = 0;
        for (std::uint32_t outer = 1; outer <= m_outer_records; ++outer)
            for (std::size_t end = counts[outer]; k < end; ++k)
                waiting.push({outer, sorted[k]});
        waiting.finish();
    }

    /// Hits collected.
    std::size_t count() const { return m_entries; }
    /// The index record number of the first hit held (none held: 0).
    std::uint64_t first_index_number() { return m_stored > 0 ? stored(0).index_number : 0; }

    // The most chunk records 1, 2, ..., k whose hits held number at most `hits`.
    std::size_t records_within(std::size_t hits) {
        std::uint32_t* counts = m_counts.data();
        std::memset(counts, 0, (m_outer_records + 1) * sizeof(std::uint32_t));
        for (std::size_t k = 0; k < m_entries; ++k)
            ++counts[entry(k).outer];
        std::size_t records = 0, total = 0;
        while (records < m_outer_records && total + counts[records + 1] <= hits)
            total += counts[++records];
        return records;
    }

    // Forgets the hits of chunk records past `last`, and the index records only they used.
    void drop_after(std::size_t last) {
        // Entries name stored records in the order both were added: one pass moves each kept
        // record down to its new place and renumbers the entries that name it.
        std::size_t kept_entries = 0, kept_stored = 0;
        std::size_t previous = static_cast<std::size_t>(-1);
        for (std::size_t k = 0; k < m_entries; ++k) {
            Entry e = entry(k);
            if (e.outer > last)
                continue;
            std::size_t position = e.stored_and_test >> 2;
            if (position != previous) {
                if (kept_stored != position)
                    stored(kept_stored) = stored(position);
                ++kept_stored;
                previous = position;
            }
            e.stored_and_test = static_cast<std::uint32_t>((kept_stored - 1) << 2 | (e.stored_and_test & 3));
            entry(kept_entries++) = e;
        }
        m_entries = kept_entries;
        m_stored = kept_stored;
    }
    /// The share of the arena in use, 0 to 1.
    double fill() const {
        return static_cast<double>(m_stored * sizeof(Stored) +
                                   m_entries * (sizeof(Entry) + sizeof(std::uint32_t))) /
               static_cast<double>(m_bytes);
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

// ---- plan the chunks -----------------------------------------------------------------

// What the budget gives each part when the tables are over the outer file.
struct OuterPlan {
    std::size_t block_records;   ///< index records read per block
    std::size_t chunk_records;   ///< outer records per chunk, at most
    std::size_t run_budget;      ///< the spilled runs' buffers, writing and merging
    std::uint64_t scratch_limit; ///< the scratch file's bytes, at most
};

template <class Screen> OuterPlan plan_outer(std::size_t budget, std::uint64_t outer_records) {
    OuterPlan plan;
    // Blocks of just over 256 KiB: read straight into the block, not through the file's
    // read-ahead, and small enough that the kernel's copy and the probing that follows stay
    // in the core's own cache (a 1 MiB block takes half as long again).
    plan.block_records = std::clamp<std::size_t>(budget / 16 / sizeof(IndexRecord), 1, 1834);
    // The merge's buffers are held beside the arena, which is kept from chunk to chunk.
    plan.run_budget = budget / 8;
    plan.scratch_limit = budget;
    // The tables take up to two thirds; the rest is the hits' arena.
    std::uint64_t fit = std::max<std::size_t>(1, budget / 3 * 2 / OuterChunk<Screen>::bytes_per_record);
    fit = std::min<std::uint64_t>(fit, std::numeric_limits<std::uint32_t>::max() - 1);
    // A file that grows while it is read is cut into more chunks; one of the estimated size
    // leaves the rest of the budget to the hits.
    plan.chunk_records = static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(fit, outer_records)));
    return plan;
}

// The hits' arena for chunks of up to `plan.chunk_records`: what the budget leaves beside the
// largest chunk's tables, the index block and the runs' buffers, and no more than their hits
// can take.
template <class Screen>
HitCollector make_arena(const OuterPlan& plan, std::size_t budget, std::uint64_t index_records) {
    std::size_t used = plan.chunk_records * OuterChunk<Screen>::bytes_per_record +
                       plan.block_records * sizeof(IndexRecord) +
                       HitRuns::write_buffer_bytes(plan.run_budget) + plan.run_budget / 2;
    // An index that grows while it is read only makes the arena fill sooner.
    return HitCollector(plan.chunk_records,
                        std::min(budget > used ? budget - used : 0,
                                 HitCollector::most_bytes(plan.chunk_records, index_records)));
}

// The records of the next chunk, from `first`: the last chunk takes the records the file's
// length promised; a file that grew meanwhile gives more chunks.
std::size_t chunk_capacity(std::size_t chunk_records, std::uint64_t first,
                           std::uint64_t outer_records) {
    std::uint64_t left = outer_records >= first ? outer_records - first + 1 : 0;
    return left > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(chunk_records, left))
                    : chunk_records;
}

// ---- stream the index ------------------------------------------------------------------

// Reads the index from record 1 in blocks, as the inner loop does (up to the first read that
// finds nothing, or after the first that comes up short, its missing bytes NUL), and gives
// each block to visit(number of its first record, its records).
template <class Visit> void stream_index(IndexFile& index, std::size_t block_records, Visit&& visit) {
    BigArray<IndexRecord> block(block_records);
    std::uint64_t next = 1;
    for (bool ended = false; !ended;) {
        ReadResult read =
            index.file().read(next, block.data()->bytes(), block_records * sizeof(IndexRecord));
        if (read.found_nothing())
            break;
        ended = read.came_up_short();
        auto count = static_cast<std::size_t>(records_in(read.bytes, index_record_length));
        visit(next, std::span<const IndexRecord>(block.data(), count));
        next += count;
    }
}

// An index record of the block being probed, with its keys.
struct IndexUser {
    std::uint64_t number;
    const IndexRecord* record;
    Keys keys;
};

// Probes a chunk's tables with index records, giving every pair that counts to the chunk's
// hits: index record, then test, then outer record order, and only outer records up to the
// hits' limit(). The filter bits of each user's keys are fetched into the cache first, and
// the slots of those the filter lets by half way.
template <class Screen, class Hits> struct ChunkProbe {
    const OuterChunk<Screen>& chunk;
    Hits& hits;

    void fetch(const IndexUser& user) const {
        for (std::size_t t = 0; t < 3; ++t)
            chunk.runs(t).prefetch_filter(user.keys[t]);
    }
    void fetch_further(const IndexUser& user) const {
        for (std::size_t t = 0; t < 3; ++t)
            chunk.runs(t).prefetch_slot(user.keys[t]);
    }
    // Inlined: it runs for every index record of every chunk.
    [[gnu::always_inline]] void handle(const IndexUser& user) const {
        for (std::size_t t = 0; t < 3; ++t)
            for (std::uint32_t outer : chunk.runs(t).find(user.keys[t])) {
                if (outer > hits.limit()) // the runs ascend
                    break;
                if (Screen::pair_counts(chunk.kept(outer), *user.record))
                    hits.add(outer, user.number, *user.record, static_cast<DupTest>(t));
            }
    }
};

// Probes the chunk with one block of the index.
template <class Screen, class Hits>
void probe_block(const OuterChunk<Screen>& chunk, std::uint64_t first_number,
                 std::span<const IndexRecord> users, Hits& hits) {
    ChunkProbe<Screen, Hits> probe{chunk, hits};
    if (chunk.runs(0).small()) {
        // Tables that stay in the cache need nothing fetched.
        for (std::size_t k = 0; k < users.size(); ++k)
            probe.handle({first_number + k, &users[k], index_keys<Screen>(users[k])});
        return;
    }
    LookAhead<IndexUser, ChunkProbe<Screen, Hits>> waiting(probe);
    for (std::size_t k = 0; k < users.size(); ++k)
        waiting.push({first_number + k, &users[k], index_keys<Screen>(users[k])});
    waiting.finish();
}

// ---- emit in report order --------------------------------------------------------------

// Gives the hits of outer records, in report order, to the sink with their outer record,
// read again by number.
template <class Screen> class ReportOrder {
public:
    using Sink = std::function<void(const typename Screen::Hit&)>;
    ReportOrder(typename Screen::OuterFile& file, const Sink& sink) : m_file(file), m_sink(sink) {}
    void operator()(std::uint64_t outer_number, std::uint64_t index_number,
                    const IndexRecord& record, DupTest test) {
        if (outer_number != m_current) {
            ReadResult result;
            m_outer = &Screen::view(m_file, outer_number, m_scratch, result);
            m_current = outer_number;
        }
        m_sink({outer_number, *m_outer, index_number, record, test});
    }

private:
    typename Screen::OuterFile& m_file;
    const Sink& m_sink;
    typename Screen::Outer m_scratch;
    std::uint64_t m_current = 0;
    const typename Screen::Outer* m_outer = nullptr;
};

// ---- spill, cut and merge --------------------------------------------------------------

// The hits of one chunk, from the first index record to its report. They are held in the
// arena; when it fills they are spilled as a sorted run while the scratch file has room, and
// else the chunk is cut where the hits of its first records are likely to fit: the hits of
// the records cut away are forgotten, and those records are left to the next chunk. A chunk
// cut down to its first record needs no room: its hits so far are written, and the rest go
// to the report as found, since they come in report order.
template <class Screen> class ChunkHits {
public:
    ChunkHits(HitCollector& arena, const OuterChunk<Screen>& chunk, const OuterPlan& plan,
              std::uint64_t index_records, std::string_view report_name,
              ReportOrder<Screen>& report)
        : m_arena(arena), m_first(chunk.first()), m_limit(chunk.count()),
          m_index_records(index_records),
          m_spilled(report_name, plan.run_budget, plan.scratch_limit), m_report(report) {
        m_arena.start(chunk.count());
    }

    /// The chunk records still screened: 1 to limit().
    std::size_t limit() const { return m_limit; }

    void add(std::size_t outer, std::uint64_t index_number, const IndexRecord& record,
             DupTest test) {
        for (;;) {
            if (m_direct) {
                m_report(m_first, index_number, record, test);
                return;
            }
            if (m_arena.add(outer, index_number, record, test))
                return;
            if (m_spilled.has_room_for(m_arena.count()))
                spill(); // then an empty arena takes the hit, whatever its size
            else
                cut(index_number);
            if (outer > m_limit)
                return;
        }
    }

    // Once the index has been read: writes the report of chunk records 1 to limit().
    void finish() {
        if (m_direct)
            return;
        if (m_spilled.run_count() == 0) {
            m_roomy = m_arena.fill() < 0.25;
            emit_arena(m_limit);
            return;
        }
        if (!m_arena.empty() && !m_spilled.has_room_for(m_arena.count())) {
            // The last run does not fit: the first record is written, the others screened
            // again.
            write_first_record();
            return;
        }
        if (!m_arena.empty())
            spill();
        std::uint64_t last = m_first + m_limit - 1;
        m_spilled.merge([&](const SpilledHit& hit) {
            if (hit.outer <= last) // hits of records cut away stay in the runs
                m_report(hit.outer, hit.index, hit.record, static_cast<DupTest>(hit.test));
        });
    }

    std::size_t spilled_runs() const { return m_runs_spilled; }
    bool cut() const { return m_cut; }
    /// Whether the hits took so little of the arena that a chunk twice the size would fit.
    bool roomy() const { return m_roomy; }

private:
    void spill() {
        m_arena.for_each([&](std::size_t outer, std::uint64_t index_number,
                             const IndexRecord& record, DupTest test) {
            SpilledHit hit;
            hit.outer = m_first + outer - 1;
            hit.index = index_number;
            hit.record = record;
            hit.test = static_cast<std::uint8_t>(test);
            m_spilled.add(hit);
        });
        m_spilled.end_run();
        ++m_runs_spilled;
        m_arena.clear();
    }

    // The arena is full at index record `index_number`, with no room to spill it: keeps the
    // first records whose hits, at the rate they came since the arena's first, would fill
    // three quarters of it by the end of the index.
    void cut(std::uint64_t index_number) {
        m_cut = true;
        std::uint64_t since = m_arena.first_index_number();
        double seen = static_cast<double>(index_number - since + 1);
        double whole = static_cast<double>(std::max(m_index_records, index_number) - since + 1);
        auto room = static_cast<std::size_t>(0.75 * static_cast<double>(m_arena.count()) * seen / whole);
        std::size_t keep = std::min(m_arena.records_within(room), m_limit - 1);
        if (keep <= 1) {
            write_first_record();
            return;
        }
        m_arena.drop_after(keep);
        m_limit = keep;
    }

    // Writes the hits of the chunk's first record held so far, in the runs and then in the
    // arena (whose hits came later in the index), and sends its next ones straight on.
    void write_first_record() {
        m_cut = m_cut || m_limit > 1;
        if (m_spilled.run_count() > 0)
            m_spilled.merge([&](const SpilledHit& hit) {
                if (hit.outer == m_first)
                    m_report(hit.outer, hit.index, hit.record, static_cast<DupTest>(hit.test));
            });
        emit_arena(1);
        m_limit = 1;
        m_direct = true;
    }

    void emit_arena(std::size_t last) {
        m_arena.for_each([&](std::size_t outer, std::uint64_t index_number,
                             const IndexRecord& record, DupTest test) {
            if (outer <= last)
                m_report(m_first + outer - 1, index_number, record, test);
        });
        m_arena.clear();
    }

    HitCollector& m_arena;
    std::uint64_t m_first;
    std::size_t m_limit;
    std::uint64_t m_index_records;
    HitRuns m_spilled;
    ReportOrder<Screen>& m_report;
    std::size_t m_runs_spilled = 0;
    bool m_direct = false, m_cut = false, m_roomy = false;
};

// ---- the chunks ------------------------------------------------------------------------

// What screening one chunk came to.
struct ChunkOutcome {
    std::size_t written;  ///< the chunk's first records whose report was written
    bool cut;             ///< fewer than the chunk's records: their hits did not fit
    std::size_t spilled_runs;
    bool roomy;           ///< a chunk twice the size would have fitted
};

// A chunk of two or more outer records: the index streamed once against its tables, then its
// report.
template <class Screen>
ChunkOutcome screen_chunk(std::optional<OuterChunk<Screen>>& chunk, HitCollector& arena,
                          IndexFile& index, const OuterPlan& plan, std::uint64_t index_records,
                          std::string_view report_name, ReportOrder<Screen>& report) {
    ChunkHits<Screen> hits(arena, *chunk, plan, index_records, report_name, report);
    stream_index(index, plan.block_records,
                 [&](std::uint64_t first_number, std::span<const IndexRecord> users) {
                     probe_block(*chunk, first_number, users, hits);
                 });
    chunk.reset(); // its tables are not needed to write its report: room for the merge
    hits.finish();
    return {hits.limit(), hits.cut(), hits.spilled_runs(), hits.roomy()};
}

// A chunk of one outer record: its hits come in index order, which is report order, and go to
// the sink as they are found.
template <class Screen>
void screen_one(const typename Screen::Outer& outer, std::uint64_t outer_number,
                IndexFile& index, const OuterPlan& plan,
                const std::function<void(const typename Screen::Hit&)>& sink) {
    Keys keys = Screen::outer_keys(outer);
    typename Screen::Kept kept;
    Screen::keep(kept, outer);
    stream_index(index, plan.block_records, [&](std::uint64_t first_number,
                                                std::span<const IndexRecord> users) {
        for (std::size_t k = 0; k < users.size(); ++k) {
            if (!Screen::pair_counts(kept, users[k]))
                continue;
            Keys user_keys = index_keys<Screen>(users[k]);
            for (std::size_t t = 0; t < 3; ++t)
                if (keys[t] == user_keys[t])
                    sink({outer_number, outer, first_number + k, users[k], static_cast<DupTest>(t)});
        }
    });
}

template <class Screen>
void screen_outer_chunks(typename Screen::OuterFile& outer_file, IndexFile& index,
                         const std::function<void(const typename Screen::Hit&)>& sink,
                         std::size_t budget, std::string_view report_name,
                         std::uint64_t outer_records, std::uint64_t index_records,
                         ScreeningRun& run) {
    run.tables = ScreeningRun::Tables::Outer;
    OuterPlan plan = plan_outer<Screen>(budget, outer_records);
    ReportOrder<Screen> report(outer_file, sink);
    std::optional<HitCollector> arena; // made for the first chunk of two records or more
    std::size_t chunk_records = plan.chunk_records;
    std::uint64_t first = 1;
    for (bool ended = false; !ended;) {
        std::size_t capacity = chunk_capacity(chunk_records, first, outer_records);
        if (capacity == 1) {
            // Kept whole while the index streams by: nothing else is read from its file.
            typename Screen::Outer outer;
            ReadResult read = Screen::read(outer_file, first, outer);
            if (read.found_nothing())
                break;
            ended = read.came_up_short();
            ++run.chunks;
            screen_one<Screen>(outer, first, index, plan, sink);
            ++first;
            chunk_records = std::min<std::size_t>(plan.chunk_records, 2); // try more again
            continue;
        }
        std::optional<OuterChunk<Screen>> chunk(std::in_place, outer_file, first, capacity, ended);
        std::size_t count = chunk->count();
        if (count == 0)
            break;
        ++run.chunks;
        if (!arena)
            arena.emplace(make_arena<Screen>(plan, budget, index_records));
        ChunkOutcome outcome =
            screen_chunk<Screen>(chunk, *arena, index, plan, index_records, report_name, report);
        run.spilled_runs += outcome.spilled_runs;
        if (outcome.written < count) {
            // The records past those written are read again as the next chunk.
            ++run.cut_chunks;
            ended = false;
        }
        if (outcome.cut)
            chunk_records = outcome.written;
        else if (outcome.roomy)
            chunk_records = std::min(plan.chunk_records, chunk_records * 2);
        first += outcome.written;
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
