/*
 * Draws passwords by taking three bytes at a time from a block of random bytes, as a 24-bit
 * number, and scaling it: 8388608 gives 5000000.
 */
#include "password.h"

#include "host_random.h"
#include "stop.h"

namespace signupkit {

float password_value(std::uint32_t k) {
    // k * 10^7 < 2^48: the product and the division by 2^24 are exact in double precision.
    return static_cast<float>(static_cast<double>(k) * 10000000.0 / 16777216.0);
}

PasswordDraw::PasswordDraw(RandomFill fill) : m_fill(fill ? fill : system_random) {}

void PasswordDraw::refill() {
    if (HostError error = fill_random(m_fill, m_block, block_bytes))
        throw_host_error(error, "getrandom", "secure random source");
    m_next = 0;
}

std::uint32_t PasswordDraw::next_draw() {
    // Tested for equality, so block_bytes must be a multiple of three, or the index would step
    // past the end.
    if (m_next == block_bytes)
        refill();
    std::uint32_t k = m_block[m_next] | (std::uint32_t{m_block[m_next + 1]} << 8) |
                      (std::uint32_t{m_block[m_next + 2]} << 16);
    m_next += 3;
    return k;
}

} // namespace signupkit
