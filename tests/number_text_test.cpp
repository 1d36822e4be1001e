/*
 * Checks number_text against a table of known texts and against reference_text, the slow exact
 * conversion. The table pins the form: a sign place in front, a blank behind, and the switch to an
 * exponent. The other two tests compare whole strings, so a wrong digit and a wrong layout both
 * fail.
 */
#include "number_reference.h"
#include "number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using signupkit::number_text;

TEST(NumberText, Examples) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.5f, " 1.5 "},
        {0.5f, " .5 "},
        {0.25f, " .25 "},
        {0.001f, " .001 "},
        {-2.5f, "-2.5 "},
        {0.0f, " 0 "},
        {-0.0f, " 0 "},
        {100.0f, " 100 "},
        {123456.75f, " 123456.8 "},
        {1234566.5f, " 1234567 "},
        {10000000.0f, " 1E+07 "},
        {12345680.0f, " 1.234568E+07 "},
        {1.5e-07f, " 1.5E-07 "},
        {5505334.5f, " 5505335 "},
        {9999999.0f, " 9999999 "},
        {0.59604645f, " .5960464 "}, // 10^7 / 2^24, the smallest nonzero password
        {9999999.5f, " 1E+07 "},
        {1e-8f, " 1E-08 "},
        {0.1f, " .1 "},
        {3.0e38f, " 3E+38 "},
        {-1234567.0f, "-1234567 "},
        {0.0000001f, " .0000001 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number_text(c.value), c.text);
    }
}

using number_reference::reference_text;

TEST(NumberText, RandomValuesMatchExactReference) {
    // The fixed seed draws the same bit patterns on every run, so a failure can be repeated.
    std::mt19937 random(20261231);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v))
            continue;
        ASSERT_EQ(number_text(v), reference_text(v)) << "bits " << std::hex << bits;
    }
}

TEST(NumberText, EveryPasswordFormMatchesExactReference) {
    // Passwords are k * 10^7 / 2^24 rounded to single precision; check a spread of k.
    for (std::uint32_t k = 0; k < (1u << 24); k += 997) {
        // The product stays below 2^53 and the divisor is a power of two, so the double is exact
        // and the cast to float is the one rounding.
        float v = static_cast<float>(static_cast<double>(k) * 10000000.0 / 16777216.0);
        ASSERT_EQ(number_text(v), reference_text(v)) << "k " << k;
    }
}
