#pragma once
// New passwords: uniform 24-bit draws from the system's secure random source, scaled below
// ten million and held in single precision.

#include "host_random.h"

#include <cstddef>
#include <cstdint>

namespace signupkit {

inline constexpr std::uint32_t password_draw_count = 1u << 24;

/// The password of draw k (0 <= k < 2^24): k * 10^7 / 2^24, exact in double precision, rounded
/// once to the nearest float (ties to even). Lies in [0, 9999999]; never needs the E form.
float password_value(std::uint32_t k);

/// Draws passwords. Random bytes are fetched in blocks, so a run makes one system call per
/// thousand passwords, not one per applicant.
class PasswordDraw {
public:
    explicit PasswordDraw(RandomFill fill = nullptr); ///< nullptr: system_random()

    /// The next uniform k in [0, 2^24). EINTR and short reads are retried; any other failure of
    /// the random source stops the run (the host's message for its error, under the name
    /// "getrandom"): a password is never drawn from a weaker source.
    std::uint32_t next_draw();
    /// password_value(next_draw()).
    float next() { return password_value(next_draw()); }

private:
    void refill();

    static constexpr std::size_t block_bytes = 3 * 1024;
    RandomFill m_fill;
    unsigned char m_block[block_bytes];
    std::size_t m_next = block_bytes;
};

} // namespace signupkit
