#include "key_runs.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace signupkit {

KeyRuns::KeyRuns(std::size_t count)
    : m_mask(std::bit_ceil(2 * count) - 1), // at most half full; 4 slots a record at most
      m_tag_mask(static_cast<std::uint32_t>(~((std::uint64_t{1} << std::bit_width(count)) - 1))),
      m_slots(m_mask + 1), m_runs(count), m_before(count), m_numbers(count),
      // 16 to 32 filter bits a record, two words at least: a key that no record has passes
      // about one time in 60 to one in 150.
      m_filter_shift(64 - std::max(1, static_cast<int>(std::bit_width(m_mask)) - 3)),
      m_filter(std::size_t{1} << (64 - m_filter_shift)) {}

void KeyRuns::prefetch(std::uint64_t key) const {
    std::uint64_t mixed = mix(key);
    __builtin_prefetch(&m_slots[home_slot(mixed)]);
}

std::size_t KeyRuns::slot_of(std::uint64_t key, std::uint64_t mixed) const {
    std::uint32_t tag = tag_of(mixed);
    std::size_t slot = home_slot(mixed);
    for (;; slot = (slot + 1) & m_mask) {
        std::uint32_t held = m_slots[slot];
        if (held == 0 ||
            ((held & m_tag_mask) == tag && m_runs[(held & ~m_tag_mask) - 1].key == key))
            return slot;
    }
}

void KeyRuns::add(std::uint64_t key) {
    std::uint64_t mixed = mix(key);
    std::size_t slot = slot_of(key, mixed);
    std::uint32_t number = ++m_added;
    if (m_slots[slot] == 0) {
        std::uint32_t run = m_run_count++;
        m_runs[run] = {key, number, 1};
        m_slots[slot] = tag_of(mixed) | (run + 1);
    } else {
        Run& run = m_runs[(m_slots[slot] & ~m_tag_mask) - 1];
        m_before[number - 1] = std::exchange(run.where, number);
        ++run.count;
    }
}

void KeyRuns::finish() {
    // The filter's bits are set here, a key at a time, rather than by add(), where each would
    // be one more scattered line to fetch beside the slot. Each run of two or more is written
    // from its last record back along m_before, so that its numbers ascend.
    std::uint32_t next = 0;
    for (std::uint32_t r = 0; r < m_run_count; ++r) {
        Run& run = m_runs[r];
        std::uint64_t mixed = mix(run.key);
        m_filter[filter_word(mixed)] |= filter_bits(mixed);
        if (run.count == 1)
            continue;
        std::uint32_t number = run.where;
        m_numbers[next + run.count - 1] = number;
        for (std::uint32_t k = run.count - 1; k-- > 0;)
            m_numbers[next + k] = number = m_before[number - 1];
        run.where = next;
        next += run.count;
    }
    m_before = {};
}

std::span<const std::uint32_t> KeyRuns::find(std::uint64_t key) const {
    std::uint64_t mixed = mix(key);
    if (!may_hold_mixed(mixed))
        return {};
    std::uint32_t held = m_slots[slot_of(key, mixed)];
    if (held == 0)
        return {};
    const Run& found = m_runs[(held & ~m_tag_mask) - 1];
    if (found.count == 1)
        return {&found.where, 1};
    return {m_numbers.data() + found.where, found.count};
}

} // namespace signupkit
