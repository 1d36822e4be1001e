#pragma once
// Arrays of tens of MiB for the screening tables, zero-filled, mapped straight from the kernel
// and asked to be backed by huge pages: filling and freeing them then costs a few page faults
// rather than one per 4 KiB.

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

namespace signupkit {

template <class T> class BigArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BigArray() = default;
    /// `count` elements (one at least), every byte zero. Throws std::bad_alloc when the memory
    /// is not there.
    explicit BigArray(std::size_t count) : m_bytes((count > 0 ? count : 1) * sizeof(T)) {
        void* memory =
            ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(memory, m_bytes, MADV_HUGEPAGE); // a hint: without huge pages it still works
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
            ::munmap(m_data, m_bytes);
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
