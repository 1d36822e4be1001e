#pragma once
// The board's letterhead, board.inf: four comma-separated items, read once per run.

#include "text_reader.h"
#include "text_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace signupkit {

inline constexpr std::string_view board_info_name = "board.inf";

/// Texts up to this length are held for the run; a longer one is read again from board.inf
/// each time it is written, so that a text of any length costs no memory.
inline constexpr std::size_t board_text_held_bytes = 64 * 1024;

/// One text of board.inf.
class BoardText {
public:
    /// Writes the text as a text item, in pieces when it is read again from board.inf.
    void write_to(TextWriter& out) const;
    /// The whole text (tests; a long text costs its length here).
    std::string whole() const;

private:
    friend BoardText read_board_text(TextReader& board_inf, std::size_t held_bytes);
    std::string m_text;           ///< the text, when held
    TextReader* m_file = nullptr; ///< board.inf, for a text that is not held
    std::uint64_t m_place = 0;    ///< where its item starts there
    std::uint64_t m_end = 0;      ///< and where its first read ended
};

struct BoardInfo {
    BoardText board_name;     ///< first letterhead line; again after "Welcome to "
    BoardText board_line2;    ///< second letterhead line
    BoardText board_line3;    ///< third letterhead line
    BoardText signature_line; ///< under "Sincerely,"
};

/// Four read_item() calls, each starting where the one before ended: in the usual file one item
/// per line, but a line holding a comma gives two items and shifts the later ones; nothing after
/// the fourth item is read. Stops with "Input past end of file" when the data ends before an item.
/// A text longer than `held_bytes` is not held: it is read again from `board_inf`, which must
/// stay open and unchanged while the texts are written (a reader that cannot read again, not a
/// regular file, holds every text whole).
BoardInfo read_board_info(TextReader& board_inf, std::size_t held_bytes = board_text_held_bytes);

} // namespace signupkit
