#pragma once
// The board's character set, code page 437, as UTF-8.

#include <string>
#include <string_view>

namespace signupkit {

/// `bytes` read as code page 437 and written as UTF-8: 0x00 to 0x7F are ASCII, control
/// characters included (they stand for themselves in data, not for the glyphs the PC's screen
/// showed); 0x80 to 0xFF are the accented letters, box drawing and symbols of the code page.
std::string cp437_to_utf8(std::string_view bytes);

} // namespace signupkit
