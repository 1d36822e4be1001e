/*
 * Rounds a float to seven significant decimal digits and lays them out in fixed or E form between
 * a sign position and a closing blank. Rounding works on snprintf's decimal text; from then on an
 * integer of digits and a power of ten choose the layout.
 */
#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace signupkit {

std::string number_text(float value) {
    std::string text = value < 0 ? "-" : " ";
    double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude == 0) {
        text += "0 ";
        return text;
    }
    if (!std::isfinite(magnitude)) {
        text += std::isnan(magnitude) ? "NaN " : "Inf ";
        return text;
    }
    // 16 significant digits of the exact value: "d.ddddddddddddddde+XX".
    char sixteen[32];
    std::snprintf(sixteen, sizeof sixteen, "%.15e", magnitude);
    long digits = sixteen[0] - '0';
    // Index 1 is the point. 123456.8f is held as 123456.796875 and gives 1234567 here; the 9 at
    // index 8 then makes it 1234568.
    for (int i = 2; i < 8; ++i)
        digits = digits * 10 + (sixteen[i] - '0');
    int exponent = std::atoi(sixteen + 18); // of the first digit
    if (sixteen[8] >= '5') {                // only the 8th digit decides, half up
        // 9999999 rounded up would have eight digits.
        if (++digits == 10000000) {
            digits = 1000000;
            ++exponent;
        }
    }
    int count = 7;
    while (count > 1 && digits % 10 == 0) {
        digits /= 10;
        --count;
    }
    std::string d = std::to_string(digits);
    int e = exponent - (count - 1); // rounded value = digits * 10^e
    int p = e + count;              // places before the point
    // 0.25 has digits 25, e -2 and p 0: fixed. 1E+07 has e 7 but p 8, so p alone sends it to the E
    // form.
    if (std::abs(e) <= 7 && p <= 7) {
        auto places = static_cast<std::size_t>(p > 0 ? p : -p);
        if (p >= count) {
            text.append(d).append(places - d.size(), '0');
        } else if (p > 0) {
            text.append(d, 0, places).append(1, '.').append(d, places);
        } else {
            text.append(1, '.').append(places, '0').append(d);
        }
    } else {
        text.append(d, 0, 1);
        if (count > 1)
            text.append(1, '.').append(d, 1);
        int shown = p - 1;
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
        text.append(exp_text);
    }
    text += ' ';
    return text;
}

} // namespace signupkit
