#pragma once
// Arrays of tens of MiB for the screening tables and the collected hits, zero-filled, taken
// straight from the operating system (big_memory_*.cpp) rather than from the heap, so that
// filling and freeing them costs a few page faults and gives the memory back at once.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace signupkit {

/// `bytes` of zero-filled memory, or nullptr when the system refuses them.
void* big_allocate(std::size_t bytes) noexcept;
/// Gives back what big_allocate gave, with the same byte count.
void big_release(void* memory, std::size_t bytes) noexcept;

template <class T> class BigArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BigArray() = default;
    /// `count` elements (one at least), every byte zero. Throws std::bad_alloc when the memory
    /// is not there.
    explicit BigArray(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        m_bytes = (count > 0 ? count : 1) * sizeof(T);
        m_data = static_cast<T*>(big_allocate(m_bytes));
        if (!m_data)
            throw std::bad_alloc();
    }
    BigArray(BigArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}
    BigArray& operator=(BigArray&& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }
    ~BigArray() {
        if (m_data)
            big_release(m_data, m_bytes);
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace signupkit
