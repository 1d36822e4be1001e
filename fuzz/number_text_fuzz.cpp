// The number text of every single-precision value in the input (4 bytes each, little-endian)
// against the slow exact reference.

#include "fuzz_support.h"
#include "number_reference.h"
#include "number_text.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t bits = static_cast<std::uint32_t>(data[at]) | data[at + 1] << 8 |
                             data[at + 2] << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        std::string text = signupkit::number_text(value);
        char hex[16];
        std::snprintf(hex, sizeof hex, "bits %08x ", bits);
        if (!std::isfinite(value)) {
            // No value the programs compute; only a well-formed item is asked for.
            FUZZ_CHECK(text == " NaN " || text == " Inf " || text == "-Inf ", hex + text);
            continue;
        }
        std::string expected = number_reference::reference_text(value);
        FUZZ_CHECK(text == expected,
                   hex + fuzz::shown(text) + " instead of " + fuzz::shown(expected));
    }
    return 0;
}
