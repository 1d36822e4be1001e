// The board.inf reader over arbitrary bytes against four items of the item model: the same
// four texts, or the same stop with "Input past end of file" when the data ends before one.
// The texts held for the run are cut at a length chosen by the input's size, so that the
// longer ones are read again from their place, as a long text of a real board is.

#include "board_info.h"
#include "fuzz_support.h"
#include "stop.h"
#include "text_model.h"

#include <optional>
#include <string>

using namespace signupkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::TextModel model(bytes);
    std::optional<std::string> items[4];
    bool model_stops = false;
    for (auto& item : items) {
        item = model.read_item();
        if (!item) {
            model_stops = true;
            break;
        }
    }
    Run run("fuzz");
    auto board_inf = TextReader::from_bytes(run, bytes, "board.inf");
    try {
        BoardInfo info =
            read_board_info(board_inf, size % 8 == 0 ? board_text_held_bytes : size % 8);
        FUZZ_CHECK(!model_stops, "four items where the data ends first");
        FUZZ_CHECK(board_inf.end_of_input() == model.end_of_input(), "end of input after");
        const BoardText* got[4] = {&info.board_name, &info.board_line2, &info.board_line3,
                                   &info.signature_line};
        for (int i = 0; i < 4; ++i) {
            std::string text = got[i]->whole();
            FUZZ_CHECK(text == *items[i], "item " + std::to_string(i + 1) + ": " +
                                              fuzz::shown(text) + " instead of " +
                                              fuzz::shown(*items[i]));
        }
        // Reading a text again leaves the reader where it stood.
        FUZZ_CHECK(board_inf.end_of_input() == model.end_of_input(), "end of input after again");
    } catch (const Stop& stop) {
        FUZZ_CHECK(stop.kind == StopKind::InputPastEnd && stop.name == "board.inf", stop.detail);
        FUZZ_CHECK(model_stops, "a stop where the model reads four items");
    }
    return 0;
}
