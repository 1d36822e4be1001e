/*
 * Brings spilled hits back in report order by an external merge. add() gathers hits in a buffer
 * that flush() appends to one scratch file, while m_runs notes where each run starts and its
 * length; merge() reads the runs side by side and a heap picks the earliest hit. Nothing here
 * sorts within a run, so hits must be added in order.
 */
#include "hit_runs.h"

#include <algorithm>
#include <queue>
#include <tuple>

namespace signupkit {

namespace {
constexpr std::size_t hit_bytes = sizeof(SpilledHit);

bool before(const SpilledHit& a, const SpilledHit& b) {
    return std::tie(a.outer, a.index, a.test) < std::tie(b.outer, b.index, b.test);
}

// Reads one run back through a buffer of its own.
class RunReader {
public:
    // Filling at once means a reader is either done() or has a valid current() from the start.
    RunReader(TempFile& file, std::uint64_t first, std::uint64_t count, std::size_t buffer_hits)
        : m_file(&file), m_next(first), m_left(count), m_buffer(buffer_hits) {
        refill();
    }
    bool done() const { return m_at == m_held; }
    const SpilledHit& current() const { return m_buffer[m_at]; }
    void advance() {
        if (++m_at == m_held)
            refill();
    }

private:
    // Only whole hits count: with 10 wanted and 1000 bytes read, 1000 / 160 gives 6, and the odd
    // 40 bytes are dropped. m_left then becomes 0, so the next refill takes nothing and done()
    // holds.
    void refill() {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_buffer.size()));
        std::size_t got = m_file->read(m_next * hit_bytes, reinterpret_cast<char*>(m_buffer.data()),
                                       take * hit_bytes);
        // A scratch file that lost bytes under us ends the run early rather than inventing hits.
        m_held = got / hit_bytes;
        m_at = 0;
        m_next += m_held;
        m_left = m_held < take ? 0 : m_left - m_held;
    }
    TempFile* m_file;
    std::uint64_t m_next;
    std::uint64_t m_left;
    std::vector<SpilledHit> m_buffer;
    std::size_t m_held = 0, m_at = 0;
};
} // namespace

std::size_t HitRuns::io_records(std::size_t memory_budget) {
    // Buffers of 2.5 to 320 KiB: big enough that each read or write is one large system call,
    // small enough that dozens of runs merge at once.
    return std::clamp<std::size_t>(memory_budget / 64 / hit_bytes, 16, 2048);
}

HitRuns::HitRuns(std::string_view owner, std::size_t memory_budget, std::uint64_t scratch_limit)
    : m_owner(owner), m_io_records(io_records(memory_budget)), m_scratch_limit(scratch_limit) {
    // Half the budget goes to read buffers: 64 MiB gives 2048 hits or 327680 bytes a buffer, so
    // 102 runs. A tiny budget still gets 4.
    m_fan_in = std::max<std::size_t>(4, memory_budget / 2 / (m_io_records * hit_bytes));
}

void HitRuns::add(const SpilledHit& hit) {
    if (m_file.empty())
        m_file.push_back(TempFile::create(m_owner));
    if (!m_in_run) {
        m_runs.push_back({m_written + m_buffer.size(), 0});
        m_in_run = true;
    }
    if (m_buffer.capacity() < m_io_records)
        m_buffer.reserve(m_io_records);
    m_buffer.push_back(hit);
    ++m_runs.back().count;
    if (m_buffer.size() == m_io_records)
        flush();
}

void HitRuns::end_run() {
    flush();
    m_in_run = false;
}

void HitRuns::flush() {
    // end_run() and merge() come here even when no hit was ever added; returning now keeps front()
    // off an empty m_file.
    if (m_buffer.empty())
        return;
    m_file.front().write(m_written * hit_bytes, reinterpret_cast<const char*>(m_buffer.data()),
                         m_buffer.size() * hit_bytes);
    m_written += m_buffer.size();
    m_buffer.clear();
}

void HitRuns::merge(const std::function<void(const SpilledHit&)>& visit) {
    end_run();
    if (!m_file.empty()) {
        std::vector<RunReader> readers;
        readers.reserve(m_runs.size());
        for (const Run& run : m_runs)
            readers.emplace_back(m_file.front(), run.first, run.count, m_io_records);
        // priority_queue keeps the largest on top, so the comparison is reversed to bring up the
        // earliest hit. It reads each reader's current hit, so a reader must be popped before it
        // advances.
        auto later = [&](std::size_t a, std::size_t b) {
            return before(readers[b].current(), readers[a].current());
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
        for (std::size_t k = 0; k < readers.size(); ++k)
            if (!readers[k].done())
                heap.push(k);
        while (!heap.empty()) {
            std::size_t k = heap.top();
            heap.pop();
            visit(readers[k].current());
            readers[k].advance();
            if (!readers[k].done())
                heap.push(k);
        }
    }
    m_file.clear();
    m_runs.clear();
    m_written = 0;
    m_buffer = {};
}

} // namespace signupkit
