#pragma once
// The slow exact reference for the number text: the exact decimal expansion of a float by
// big-integer arithmetic, rounded to 16 significant digits (ties to even, as an exact
// conversion does), then half up on the 8th digit to 7. Shared by the unit test and the fuzzer.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace number_reference {
// Exact decimal digits of a float by big-integer arithmetic: the slow reference.
// Returns the value as a digit string and the power of ten of its last digit.
struct Decimal {
    std::string digits;
    int exponent; // value = digits * 10^exponent
};

inline Decimal exact_decimal(float v) {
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
inline std::string round_digits(std::string digits, std::size_t n, bool half_up, int& exponent) {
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

inline std::string reference_text(float v) {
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
} // namespace number_reference
