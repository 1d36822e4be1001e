// The USERDAT.RPT block reader over arbitrary bytes, block after block, against a model built
// on the line model: blocks of 13 lines, "Total" at the start of line 1 or 2 ends the report,
// fields cut from fixed columns and stored blank-filled, phone4 by its rule; a report that
// ends inside a block stops with "Input past end of file" and leaves the record as it was.

#include "fuzz_support.h"
#include "stop.h"
#include "text_model.h"
#include "userdat_report.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace signupkit;

namespace {
/// Columns first to last (from 1) of a line, as far as it has them, blank-filled to `width`.
std::string cut(const std::string& line, std::size_t first, std::size_t last) {
    std::string text =
        line.size() < first ? std::string() : line.substr(first - 1, last - first + 1);
    text.resize(last - first + 1, ' ');
    return text;
}

/// The four characters of phone4: the tests on the last 8, 7, ..., 1 characters, in order.
std::string phone4_model(const std::string& phone) {
    std::size_t start = 12;
    for (std::size_t k = 8; k >= 1; --k) {
        if (phone.substr(15 - k).find_first_not_of(' ') == std::string::npos) {
            start = 12 - k;
            break;
        }
    }
    return phone.substr(start - 1, 4);
}

/// The record of the next block; nullopt at the end of the report; `stopped` when the
/// report ends inside a block.
std::optional<std::string> model_block(fuzz::TextModel& report, bool& stopped) {
    if (report.end_of_input())
        return std::nullopt;
    std::vector<std::string> lines;
    for (int line = 1; line <= 13; ++line) {
        std::optional<std::string> text = report.read_line();
        if (!text) {
            stopped = true;
            return std::nullopt;
        }
        if (line <= 2 && text->compare(0, 5, "Total") == 0)
            return std::nullopt;
        lines.push_back(*text);
    }
    std::string phone = cut(lines[6], 15, 29);
    return cut(lines[0], 12, 40) + cut(lines[1], 12, 40) + cut(lines[2], 53, 60) +
           cut(lines[3], 12, 40) + cut(lines[4], 12, 40) + phone + phone4_model(phone);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Run run("fuzz");
    auto report = TextReader::from_bytes(run, bytes, "USERDAT.RPT");
    UserdatReport blocks(report);
    fuzz::TextModel model(bytes);
    IndexRecord record;
    std::memset(&record, 0x5a, sizeof record);
    for (int block = 1;; ++block) {
        std::string where = "block " + std::to_string(block);
        IndexRecord before = record;
        bool model_stopped = false;
        std::optional<std::string> expected = model_block(model, model_stopped);
        bool stopped = false, got = false;
        try {
            got = blocks.read_block(record);
        } catch (const Stop& stop) {
            FUZZ_CHECK(stop.kind == StopKind::InputPastEnd, where + ": " + stop.detail);
            stopped = true;
        }
        FUZZ_CHECK(stopped == model_stopped, where + (stopped ? ": stopped" : ": no stop"));
        FUZZ_CHECK(got == expected.has_value(), where + (got ? ": a block" : ": no block"));
        if (!got) {
            FUZZ_CHECK(std::memcmp(&record, &before, sizeof record) == 0,
                       where + ": the record changed without a block");
            break;
        }
        FUZZ_CHECK(std::string_view(record.bytes(), sizeof record) == *expected,
                   where + ": " + fuzz::shown({record.bytes(), sizeof record}) + " instead of " +
                       fuzz::shown(*expected));
    }
    return 0;
}
