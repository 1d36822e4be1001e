// Writing and appending text against a model: the column count (8 bits, CR resets, control
// bytes uncounted), zone advance, tab to column, line ends, and where appended text lands:
// an append gives the old bytes up to the first Ctrl-Z among their last 128 that no line feed
// follows (else all of them), then the new text, and nothing of the old bytes after it; an append
// of nothing leaves the file as it was.
//
// Input: a flags byte (bit 0: open for writing, else appending), a word giving the length of
// the file's old content, that content, then items: a byte choosing the kind (0 text of up to
// 63 bytes, 1 zone advance, 2 line end, 3 tab to a column from -100 to 499, 4 a number, 5 an
// empty text) and what the item needs.

#include "fuzz_support.h"
#include "number_text.h"
#include "text_writer.h"

#include <cstring>
#include <string>

using namespace signupkit;

namespace {
struct WriterModel {
    std::string bytes;
    std::uint8_t column = 0;

    void put(std::string_view text) {
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (byte == '\r')
                column = 0;
            else if (byte >= 0x20)
                ++column;
        }
        bytes += text;
    }
    void tab(int n) {
        if (n < 1)
            n = 1;
        int target = (n - 1) % 255;
        if (column > target)
            put("\r\n");
        put(std::string(static_cast<std::size_t>(target - column), ' '));
    }
};

/// The first Ctrl-Z in the last 128 bytes with no line feed anywhere after it.
std::size_t append_start(const std::string& old) {
    std::size_t window_start = old.size() > 128 ? old.size() - 128 : 0;
    for (std::size_t at = window_start; at < old.size(); ++at)
        if (old[at] == '\x1a' && old.find('\n', at) == std::string::npos)
            return at;
    return old.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::enter_scratch_board();
    fuzz::Input input(data, size);
    bool write_mode = input.byte() & 1;
    std::string old(input.take(input.word()));
    fuzz::write_file("text.txt", old);

    WriterModel model;
    {
        Run run("fuzz");
        auto out =
            TextWriter::open(run, "text.txt", write_mode ? TextMode::Write : TextMode::Append);
        FUZZ_CHECK(out.column() == 0, "column after opening");
        for (std::size_t item = 0; !input.empty(); ++item) {
            switch (input.byte() % 6) {
            case 0: {
                std::string_view text = input.take(input.byte() % 64);
                out.text(text);
                model.put(text);
                break;
            }
            case 1:
                out.zone();
                model.put(std::string(14 - model.column % 14, ' '));
                break;
            case 2:
                out.line_end();
                model.put("\r\n");
                break;
            case 3: {
                int n = input.word() % 600 - 100;
                out.tab(n);
                model.tab(n);
                break;
            }
            case 4: {
                std::uint32_t bits = input.word() | static_cast<std::uint32_t>(input.word()) << 16;
                float value;
                std::memcpy(&value, &bits, sizeof value);
                out.number(value);
                model.put(number_text(value));
                break;
            }
            default:
                out.text("");
                break;
            }
            FUZZ_CHECK(out.column() == model.column,
                       "item " + std::to_string(item) + ": column " + std::to_string(out.column()) +
                           " instead of " + std::to_string(model.column));
        }
    } // closing writes the text out
    std::string expected = write_mode            ? model.bytes
                           : model.bytes.empty() ? old
                                                 : old.substr(0, append_start(old)) + model.bytes;
    std::string on_disk = fuzz::read_file("text.txt");
    FUZZ_CHECK(on_disk == expected,
               "file " + fuzz::shown(on_disk) + "\ninstead of " + fuzz::shown(expected));
    return 0;
}
