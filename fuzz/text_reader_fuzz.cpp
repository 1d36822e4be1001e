// read line, read item and the end-of-input state over arbitrary bytes, step by step against
// the slow model: the same texts, the same stops, the same state after every step (so every
// byte is consumed exactly once, by the read the model gives it to, or left for the next).
//
// Input: a flags byte (low four bits all set: read through a file whose 64 KiB read blocks end
// inside the data; rare, since a file run costs many memory runs), a word placing that
// block end, a script length and that many steps (0 end-of-input test, 1 read line, 2 read
// item, 3 read line into a reused string), then the text.

#include "fuzz_support.h"
#include "stop.h"
#include "text_model.h"
#include "text_reader.h"

#include <optional>
#include <string>

using namespace signupkit;

namespace {
constexpr std::size_t read_block = 64 * 1024; // the reader's block size for files

std::optional<std::string> real_step(TextReader& reader, int step, std::string& reused) {
    try {
        if (step == 1)
            return reader.read_line();
        if (step == 2)
            return reader.read_item();
        reader.read_line(reused);
        return reused;
    } catch (const Stop& stop) {
        FUZZ_CHECK(stop.kind == StopKind::InputPastEnd, stop.name + " " + stop.detail);
        return std::nullopt;
    }
}

void compare_step(TextReader& reader, fuzz::TextModel& model, int step, std::string& reused,
                  std::size_t index) {
    std::string where = "step " + std::to_string(index) + " (" + std::to_string(step) +
                        ") at byte " + std::to_string(model.position());
    if (step == 0) {
        FUZZ_CHECK(reader.end_of_input() == model.end_of_input(), where);
        return;
    }
    std::optional<std::string> expected = step == 2 ? model.read_item() : model.read_line();
    std::optional<std::string> got = real_step(reader, step, reused);
    FUZZ_CHECK(got.has_value() == expected.has_value(),
               where + (got ? ": read " + fuzz::shown(*got) : ": stopped"));
    if (got) {
        FUZZ_CHECK(*got == *expected,
                   where + ": " + fuzz::shown(*got) + " instead of " + fuzz::shown(*expected));
        FUZZ_CHECK(got->find('\0') == std::string::npos, where);
    }
    FUZZ_CHECK(reader.end_of_input() == model.end_of_input(), where + ": end of input");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    bool through_file = (input.byte() & 0x0f) == 0x0f;
    std::uint16_t block_end = input.word();
    std::string script(input.take(input.byte() % 64));
    std::string text(input.rest());

    if (through_file) {
        // A long first line, so that a block boundary of the reader falls at a chosen byte of
        // the text; read first, by read line, which takes such a line in one go.
        std::size_t into_text = block_end % (text.size() + 1);
        text.insert(0, std::string(read_block - into_text - 2, 'x') + "\r\n");
        fuzz::enter_scratch_board();
        fuzz::write_file("text.txt", text);
    }
    Run run("fuzz");
    auto reader =
        through_file ? TextReader::open(run, "text.txt") : TextReader::from_bytes(run, text);
    fuzz::TextModel model(text);
    std::string reused = "left over from an earlier line";

    std::size_t index = 0;
    if (through_file)
        compare_step(reader, model, 1, reused, index++);
    for (char op : script)
        compare_step(reader, model, static_cast<unsigned char>(op) % 4, reused, index++);
    // Then the rest of the input, with the script's reads in turn; each consumes a byte at least.
    std::string reads;
    for (char op : script)
        if (static_cast<unsigned char>(op) % 4 != 0)
            reads += static_cast<char>(static_cast<unsigned char>(op) % 4);
    if (reads.empty())
        reads = "\1";
    for (std::size_t turn = 0; !model.end_of_input(); ++turn) {
        FUZZ_CHECK(turn <= text.size(), "a read consumed nothing");
        compare_step(reader, model, reads[turn % reads.size()], reused, index++);
    }
    // At the end every read stops, and the state stays true.
    for (int step = 0; step < 4; ++step)
        compare_step(reader, model, step, reused, index++);
    return 0;
}
