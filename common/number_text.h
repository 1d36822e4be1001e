#pragma once

#include <string>

namespace signupkit {

/// The text of a single-precision number item: the sign position ("-" or a blank), at most
/// seven significant digits (16 digits rounded half up on the 8th), fixed form when the digits
/// fit in seven places on either side of the point, else the E form; then one blank.
/// Examples: " 1.5 ", " .25 ", "-2.5 ", " 123456.8 ", " 1E+07 ", " 1.5E-07 ".
std::string number_text(float value);

} // namespace signupkit
