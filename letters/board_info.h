#pragma once
// The board's letterhead, board.inf: four comma-separated items, read once per run.

#include "text_reader.h"

#include <string>

namespace signupkit {

inline constexpr std::string_view board_info_name = "board.inf";

struct BoardInfo {
    std::string board_name;     ///< first letterhead line; again after "Welcome to "
    std::string board_line2;    ///< second letterhead line
    std::string board_line3;    ///< third letterhead line
    std::string signature_line; ///< under "Sincerely,"
};

/// Four read_item() calls, each starting where the one before ended: in the usual file one item
/// per line, but a line holding a comma gives two items and shifts the later ones; nothing after
/// the fourth item is read. Stops with "Input past end of file" when the data ends before an item.
BoardInfo read_board_info(TextReader& board_inf);

} // namespace signupkit
