#pragma once
// The index records of one screening test grouped by key: for every key, the ascending list of
// the record numbers that carry it. Keys are the compared bytes (8 at most) packed into an
// integer: equal integers are equal bytes, blanks and NULs included.

#include "big_array.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace signupkit {

inline std::uint64_t key_of(const char* bytes, std::size_t count) {
    std::uint64_t key = 0;
    std::memcpy(&key, bytes, count);
    return key;
}

class KeyRuns {
public:
    /// What the runs of `count` records may hold at most, in bytes per record: 4 slots of 4
    /// bytes, a run of 16 (every key distinct), the record before it under its key while
    /// building, its number, and 32 bits of the filter. Only what the keys need is touched:
    /// a key held by one record keeps its number in its run, so a board of distinct keys
    /// leaves the last two arrays unused.
    static constexpr std::size_t bytes_per_record = 4 * 4 + 16 + 4 + 4 + 4;

    /// Room for `count` records, numbered from 1; add() them in ascending record order.
    explicit KeyRuns(std::size_t count);
    void add(std::uint64_t key);
    /// Fetches the table slot of `key` into the cache ahead of an add(): the slots of a big
    /// table lie far apart.
    void prefetch(std::uint64_t key) const;
    /// Once the slot is in the cache: fetches the run it names when that may be the key's,
    /// which an add() then counts in.
    void prefetch_run(std::uint64_t key) const {
        std::uint64_t mixed = mix(key);
        std::uint32_t slot = m_slots[home_slot(mixed)];
        if (slot != 0 && (slot & m_tag_mask) == tag_of(mixed))
            __builtin_prefetch(&m_runs[(slot & ~m_tag_mask) - 1]);
    }
    /// Fetches what a find() looks at first, the filter bits of `key`.
    void prefetch_filter(std::uint64_t key) const {
        __builtin_prefetch(&m_filter[filter_word(mix(key))]);
    }
    /// Once the filter bits are in the cache: fetches the slot a find() looks at next when
    /// the filter lets `key` through.
    void prefetch_slot(std::uint64_t key) const {
        std::uint64_t mixed = mix(key);
        if (may_hold_mixed(mixed))
            __builtin_prefetch(&m_slots[home_slot(mixed)]);
    }
    /// Once every record is added: puts each record's number into the run of its key.
    void finish();

    /// The record numbers whose key is `key`, ascending (empty when none).
    std::span<const std::uint32_t> find(std::uint64_t key) const;
    /// False when no record has `key`; true when one may. A look at two bits in one word of a
    /// small filter, where most keys of a stream that finds little end.
    bool may_hold(std::uint64_t key) const { return may_hold_mixed(mix(key)); }
    /// True when the tables are small enough to stay in the cache: no need to fetch ahead.
    bool small() const { return m_mask < (std::size_t{1} << 14); }

private:
    struct Run {
        std::uint64_t key;
        /// The record number when `count` is 1; else where its numbers start in m_numbers.
        /// While building: the last record added.
        std::uint32_t where;
        std::uint32_t count;
    };
    static std::uint64_t mix(std::uint64_t key) {
        // Keys are text bytes: mix them all into the low and the high bits.
        std::uint64_t mixed = key ^ (key >> 33);
        mixed *= 0xff51afd7ed558ccdULL;
        return mixed ^ (mixed >> 33);
    }
    std::size_t home_slot(std::uint64_t mixed) const {
        return static_cast<std::size_t>(mixed) & m_mask;
    }
    /// The top bits of the mixed key, in the bits of a slot that the run numbers leave free.
    std::uint32_t tag_of(std::uint64_t mixed) const {
        return static_cast<std::uint32_t>(mixed >> 32) & m_tag_mask;
    }
    /// A key's two filter bits lie in one word, so that looking at them costs one fetch.
    std::size_t filter_word(std::uint64_t mixed) const {
        return static_cast<std::size_t>((mixed * 0x9e3779b97f4a7c15ULL) >> m_filter_shift);
    }
    static std::uint64_t filter_bits(std::uint64_t mixed) {
        std::uint64_t spread = mixed * 0xc2b2ae3d27d4eb4fULL;
        return std::uint64_t{1} << (spread >> 58) | std::uint64_t{1} << ((spread >> 52) & 63);
    }
    bool may_hold_mixed(std::uint64_t mixed) const {
        std::uint64_t bits = filter_bits(mixed);
        return (m_filter[filter_word(mixed)] & bits) == bits;
    }
    std::size_t slot_of(std::uint64_t key, std::uint64_t mixed) const;

    // An open-addressing table at most half full: each slot 0 (free) or its key's tag in the
    // high bits and a run number + 1 in the low ones. A slot whose tag differs is passed over
    // without fetching its run, which lies anywhere in a big array.
    std::size_t m_mask;
    /// The slot bits above those of the largest run number + 1, `count` (none when it needs
    /// all 32).
    std::uint32_t m_tag_mask;
    BigArray<std::uint32_t> m_slots;
    BigArray<Run> m_runs;
    std::uint32_t m_run_count = 0;
    /// Until finish(): for each record that shares its key with an earlier one, the number
    /// of the latest such record.
    BigArray<std::uint32_t> m_before;
    BigArray<std::uint32_t> m_numbers; ///< the runs of two records or more, one after another
    std::uint32_t m_added = 0;
    int m_filter_shift;               ///< 64 less the bits of a filter word's position
    BigArray<std::uint64_t> m_filter; ///< two bits set in one word for every key added
};

} // namespace signupkit
