#pragma once
// Work on items that lie far apart in big tables: each item's memory is fetched into the cache
// when it is given, what that memory names is fetched half way, and the item is handled
// `look_ahead_depth` items later, so that the misses of many items overlap.

#include <array>
#include <cstddef>
#include <utility>

namespace signupkit {

inline constexpr std::size_t look_ahead_depth = 16;

/// `Steps` has fetch(const Item&) (called when the item is given), fetch_further(const Item&)
/// (half way: what fetch() brought in is in the cache by then) and handle(const Item&). Items
/// are handled in the order given.
template <class Item, class Steps> class LookAhead {
public:
    explicit LookAhead(Steps steps) : m_steps(std::move(steps)) {}

    void push(const Item& item) {
        m_steps.fetch(item);
        if (m_held == look_ahead_depth)
            handle_oldest();
        if (m_held >= look_ahead_depth / 2)
            m_steps.fetch_further(
                m_waiting[(m_first + m_held - look_ahead_depth / 2) % look_ahead_depth]);
        m_waiting[(m_first + m_held++) % look_ahead_depth] = item;
    }
    /// Handles every item still waiting.
    void finish() {
        while (m_held > 0)
            handle_oldest();
    }
    Steps& steps() { return m_steps; }

private:
    void handle_oldest() {
        m_steps.handle(m_waiting[m_first]);
        m_first = (m_first + 1) % look_ahead_depth;
        --m_held;
    }

    Steps m_steps;
    std::array<Item, look_ahead_depth> m_waiting{};
    std::size_t m_first = 0, m_held = 0;
};

} // namespace signupkit
