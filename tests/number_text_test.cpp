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
        {1.5f, " 1.5 "},          {0.5f, " .5 "},          {0.25f, " .25 "},
        {0.001f, " .001 "},       {-2.5f, "-2.5 "},        {0.0f, " 0 "},
        {-0.0f, " 0 "},           {100.0f, " 100 "},       {123456.75f, " 123456.8 "},
        {1234566.5f, " 1234567 "}, {10000000.0f, " 1E+07 "}, {12345680.0f, " 1.234568E+07 "},
        {1.5e-07f, " 1.5E-07 "},  {5505334.5f, " 5505335 "}, {9999999.0f, " 9999999 "},
        {0.59604645f, " .5960464 "}, // 10^7 / 2^24, the smallest nonzero password
        {9999999.5f, " 1E+07 "},  {1e-8f, " 1E-08 "},      {0.1f, " .1 "},
        {3.0e38f, " 3E+38 "},     {-1234567.0f, "-1234567 "}, {0.0000001f, " .0000001 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number_text(c.value), c.text);
    }
}

namespace {
// Exact decimal digits of a float by big-integer arithmetic: the slow reference.
// Returns the value as a digit string and the power of ten of its last digit.
struct Decimal {
    std::string digits;
    int exponent; // value = digits * 10^exponent
};

Decimal exact_decimal(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    int biased = (bits >> 23) & 0xFF;
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int e2;
    if (biased == 0) {
        e2 = -149;
    } else {
        mantissa |= 0x800000;
        e2 = biased - 150;
    }
    // Little-endian base-10 digits.
    std::vector<int> d;
    for (std::uint64_t m = mantissa; m; m /= 10)
        d.push_back(static_cast<int>(m % 10));
    auto multiply = [&](int k) {
        int carry = 0;
        for (int& x : d) {
            int y = x * k + carry;
            x = y % 10;
            carry = y / 10;
        }
        while (carry) {
            d.push_back(carry % 10);
            carry /= 10;
        }
    };
    int exponent = 0;
    if (e2 >= 0) {
        for (int i = 0; i < e2; ++i)
            multiply(2);
    } else {
        // m * 2^-k = m * 5^k * 10^-k
        for (int i = 0; i < -e2; ++i)
            multiply(5);
        exponent = e2;
    }
    std::string s;
    for (auto it = d.rbegin(); it != d.rend(); ++it)
        s += static_cast<char>('0' + *it);
    return {s, exponent};
}

// Rounds a digit string to n digits, half to even when exact (16 digits) or half up (7).
std::string round_digits(std::string digits, std::size_t n, bool half_up, int& exponent) {
    if (digits.size() <= n)
        return digits;
    std::size_t dropped = digits.size() - n;
    bool up;
    char first = digits[n];
    bool rest_zero = digits.find_first_not_of('0', n + 1) == std::string::npos;
    if (half_up)
        up = first >= '5';
    else
        up = first > '5' || (first == '5' && (!rest_zero || (digits[n - 1] - '0') % 2 == 1));
    digits.resize(n);
    exponent += static_cast<int>(dropped);
    if (up) {
        int i = static_cast<int>(n) - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0) {
            digits = "1" + std::string(n - 1, '0');
            exponent += 1;
        } else {
            ++digits[i];
        }
    }
    return digits;
}

std::string reference_text(float v) {
    std::string out = v < 0 ? "-" : " ";
    if (v == 0)
        return out + "0 ";
    Decimal dec = exact_decimal(std::fabs(v));
    int exponent = dec.exponent;
    std::string digits = round_digits(dec.digits, 16, false, exponent);
    digits = round_digits(digits, 7, true, exponent);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    int n = static_cast<int>(digits.size());
    int p = exponent + n;
    if (std::abs(exponent) <= 7 && p <= 7) {
        if (p >= n)
            out += digits + std::string(p - n, '0');
        else if (p > 0)
            out += digits.substr(0, p) + "." + digits.substr(p);
        else
            out += "." + std::string(-p, '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (n > 1)
            out += "." + digits.substr(1);
        int shown = p - 1;
        char buf[16];
        std::snprintf(buf, sizeof buf, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
        out += buf;
    }
    return out + " ";
}
} // namespace

TEST(NumberText, RandomValuesMatchExactReference) {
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
        float v = static_cast<float>(static_cast<double>(k) * 10000000.0 / 16777216.0);
        ASSERT_EQ(number_text(v), reference_text(v)) << "k " << k;
    }
}
