#pragma once
// Arrays of tens of MiB for the screening tables and the collected hits, zero-filled, straight
// from the system's page allocator (huge pages where the host has them).

#include "host_memory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace signupkit {

template <class T> class BigArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BigArray() = default;
    /// `count` elements (one at least), every byte zero. Throws std::bad_alloc when the memory
    /// is not there.
    explicit BigArray(std::size_t count) : m_bytes(bytes_for(count)) {
        void* memory = nullptr;
        if (allocate_pages(m_bytes, memory))
            throw std::bad_alloc(); // "Out of memory", whatever the host's reason
        m_data = static_cast<T*>(memory);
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
            free_pages(m_data, m_bytes);
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    static std::size_t bytes_for(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return (count > 0 ? count : 1) * sizeof(T);
    }
    T* m_data = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace signupkit
