/*
 * Reads the four letterhead items in order, keeping each as a string or, past held_bytes, as its
 * start and end in the reader. Writing or fetching a text then tests m_file: null means the
 * string, otherwise the item is read again. The reader must therefore outlive such texts.
 */
#include "board_info.h"

namespace signupkit {

BoardText read_board_text(TextReader& board_inf, std::size_t held_bytes) {
    BoardText text;
    const std::uint64_t place = board_inf.offset();
    const bool may_drop = board_inf.can_read_again();
    bool dropped = false;
    board_inf.read_item([&](std::string_view piece) {
        // Later pieces are skipped but still consumed, so that offset() afterwards gives the
        // item's end.
        if (dropped)
            return;
        // With held_bytes 65536, 65000 bytes plus a piece of 536 stay held; one byte more drops
        // the text.
        if (may_drop && text.m_text.size() + piece.size() > held_bytes) {
            dropped = true;
            std::string().swap(text.m_text);
            return;
        }
        text.m_text.append(piece);
    });
    if (dropped) {
        text.m_file = &board_inf;
        text.m_place = place;
        text.m_end = board_inf.offset();
    }
    return text;
}

void BoardText::write_to(TextWriter& out) const {
    if (!m_file) {
        out.text(m_text);
        return;
    }
    m_file->read_item_at(m_place, m_end, [&](std::string_view piece) { out.text(piece); });
}

std::string BoardText::whole() const {
    if (!m_file)
        return m_text;
    std::string text;
    m_file->read_item_at(m_place, m_end, [&](std::string_view piece) { text.append(piece); });
    return text;
}

BoardInfo read_board_info(TextReader& board_inf, std::size_t held_bytes) {
    BoardInfo info;
    // Sequenced one by one: the items come from the file in this order.
    info.board_name = read_board_text(board_inf, held_bytes);
    info.board_line2 = read_board_text(board_inf, held_bytes);
    info.board_line3 = read_board_text(board_inf, held_bytes);
    info.signature_line = read_board_text(board_inf, held_bytes);
    return info;
}

} // namespace signupkit
