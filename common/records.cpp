/*
 * Picks the four characters that end a phone field, sliding the window left over trailing blanks.
 */
#include "records.h"

namespace signupkit {

std::array<char, 4> phone4_of(std::string_view phone15) {
    std::size_t blanks = 0;
    while (blanks < 8 && blanks < phone15.size() && phone15[phone15.size() - 1 - blanks] == ' ')
        ++blanks;
    // Three trailing blanks give start 8, characters 8 to 11; eight or more give 3 to 6.
    std::size_t start = 11 - blanks; // position 12 - t, counted from 0
    std::array<char, 4> result{};
    for (std::size_t i = 0; i < 4; ++i)
        result[i] = phone15[start + i];
    return result;
}

} // namespace signupkit
