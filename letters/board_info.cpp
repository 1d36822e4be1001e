#include "board_info.h"

namespace signupkit {

BoardInfo read_board_info(TextReader& board_inf) {
    BoardInfo info;
    // Sequenced one by one: the items come from the file in this order.
    info.board_name = board_inf.read_item();
    info.board_line2 = board_inf.read_item();
    info.board_line3 = board_inf.read_item();
    info.signature_line = board_inf.read_item();
    return info;
}

} // namespace signupkit
