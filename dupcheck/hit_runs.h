#pragma once
// Hits that do not fit in memory: written out as sorted runs to a scratch file, then merged
// back into report order, (outer record, index record, test). The file holds at most a set
// number of bytes and of runs, so that one merge reads them all back: a chunk whose hits
// would need more is screened again as smaller chunks.

#include "records.h"
#include "temp_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace signupkit {

/// One hit as a run holds it: the two record numbers, the test, and the index record's bytes
/// (the outer record is read again when the hit is written).
struct SpilledHit {
    std::uint64_t outer;
    std::uint64_t index;
    IndexRecord record;
    std::uint8_t test;
};
static_assert(sizeof(SpilledHit) == 160);

class HitRuns {
public:
    /// Runs whose buffers hold at most about `memory_budget` bytes while merging (a few KiB
    /// at least), in a scratch file of at most `scratch_limit` bytes. The file is made on the
    /// first hit; its failures name `owner`.
    HitRuns(std::string_view owner, std::size_t memory_budget, std::uint64_t scratch_limit);

    /// Whether a new run of `hits` hits keeps the file within its limits.
    bool has_room_for(std::uint64_t hits) const {
        return m_runs.size() < m_fan_in &&
               (m_written + hits) * sizeof(SpilledHit) <= m_scratch_limit;
    }
    /// Appends a hit to the current run (one is started when none is); hits of one run must
    /// come in report order, and has_room_for() must have allowed the run.
    void add(const SpilledHit& hit);
    /// Ends the current run.
    void end_run();
    std::size_t run_count() const { return m_runs.size(); }
    /// What the buffer of the run being written holds at most, in bytes, under a budget.
    static std::size_t write_buffer_bytes(std::size_t memory_budget) {
        return io_records(memory_budget) * sizeof(SpilledHit);
    }

    /// Calls visit() for every hit of every run in report order, then forgets them.
    void merge(const std::function<void(const SpilledHit&)>& visit);

private:
    struct Run {
        std::uint64_t first; ///< the run's first hit in the file, counted in hits
        std::uint64_t count;
    };
    static std::size_t io_records(std::size_t memory_budget);
    void flush();
    std::string m_owner;
    std::size_t m_io_records; ///< hits per buffer, reading or writing
    std::size_t m_fan_in;     ///< runs merged at once, the most the file holds
    std::uint64_t m_scratch_limit;
    std::vector<TempFile> m_file; ///< none before the first run, else one
    std::vector<Run> m_runs;
    bool m_in_run = false;
    std::vector<SpilledHit> m_buffer;
    std::uint64_t m_written = 0; ///< hits in the file
};

} // namespace signupkit
