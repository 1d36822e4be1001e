// The record files over fuzzer-given bytes: the sign-up file read by record number (1015 or
// 1016 bytes) and an index file read, written and counted, against a model of the file as a
// byte string: NUL fill, came up short, found nothing, the end-of-input state, tails of every
// length; and the file on disk afterwards is the model's, so writes never shorten it.
//
// Input: a flags byte (bit 0: index file, else sign-up file; bit 1: read length 1016; bit 2:
// the content repeated past 256 KiB, beyond the read-ahead block), a script length, that many
// two-byte steps, then the file's content.

#include "fuzz_support.h"
#include "signup_file.h"
#include "stop.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace signupkit;

namespace {
constexpr std::size_t read_ahead = 256 * 1024;

std::string where(std::size_t step, std::uint64_t record_number) {
    return "step " + std::to_string(step) + ", record " + std::to_string(record_number);
}

/// Bytes [offset, offset + length) of `file`, NUL where the file has none; how many it has.
std::size_t model_read(const std::string& file, std::uint64_t offset, std::size_t length,
                       std::string& out) {
    out.assign(length, '\0');
    if (offset >= file.size())
        return 0;
    std::size_t have = std::min<std::size_t>(length, file.size() - offset);
    file.copy(out.data(), have, offset);
    return have;
}

bool refused_record_zero(const auto& read) {
    try {
        read();
    } catch (const Stop& stop) {
        return stop.kind == StopKind::BadRecordNumber;
    }
    return false;
}

void signup_file(fuzz::Input& script, const std::string& content, std::size_t read_length) {
    fuzz::write_file("hostsys/bbssup.txt", content);
    Run run("fuzz");
    auto file = SignupFile::open(run, read_length);
    FUZZ_CHECK(!file.end_of_input(), "end of input right after opening");
    std::uint64_t records = content.size() / signup_record_length + 1;
    SignupRecord record;
    std::string expected;
    for (std::size_t step = 0; !script.empty(); ++step) {
        std::uint8_t op = script.byte();
        std::uint16_t pick = static_cast<std::uint16_t>(script.byte() | (op >> 4) << 8);
        std::memset(&record, 0x5a, sizeof record); // nothing of an earlier read may survive
        if (op % 16 == 15) {
            bool before = file.end_of_input();
            FUZZ_CHECK(refused_record_zero([&] { file.read(0, record); }), where(step, 0));
            FUZZ_CHECK(file.end_of_input() == before, where(step, 0));
            continue;
        }
        std::uint64_t n = 1 + pick % (records + 2);
        std::size_t have =
            model_read(content, (n - 1) * signup_record_length, read_length, expected);
        expected.resize(sizeof record, '\0'); // past the read length: NUL too
        ReadResult result = file.read(n, record);
        FUZZ_CHECK(result.bytes == have, where(step, n));
        FUZZ_CHECK(result.whole == (have == read_length), where(step, n));
        FUZZ_CHECK(result.found_nothing() == (have == 0), where(step, n));
        FUZZ_CHECK(file.end_of_input() == (have < read_length), where(step, n));
        FUZZ_CHECK(std::memcmp(record.bytes(), expected.data(), sizeof record) == 0,
                   where(step, n));
        auto digit = [](char c) { return c >= '1' && c <= '9'; };
        FUZZ_CHECK(is_empty_record(record) == !(digit(expected[0]) || digit(expected[1])),
                   where(step, n));
    }
}

void index_file(fuzz::Input& script, std::string content) {
    const std::size_t old_size = content.size();
    fuzz::write_file("userid.dta", content);
    {
        Run run("fuzz");
        auto file = IndexFile::open(run, "userid.dta");
        IndexRecord record;
        std::string expected;
        for (std::size_t step = 0; !script.empty(); ++step) {
            std::uint8_t op = script.byte();
            std::uint16_t pick = static_cast<std::uint16_t>(script.byte() | (op >> 4) << 8);
            std::uint64_t records = content.size() / index_record_length;
            switch (op % 4) {
            case 0:
            case 1: { // read, up to two records past the last whole one
                std::uint64_t n = 1 + pick % (records + 3);
                std::memset(&record, 0x5a, sizeof record);
                std::size_t have =
                    model_read(content, (n - 1) * index_record_length, sizeof record, expected);
                ReadResult result = file.read(n, record);
                FUZZ_CHECK(result.bytes == have, where(step, n));
                FUZZ_CHECK(result.whole == (have == sizeof record), where(step, n));
                FUZZ_CHECK(std::memcmp(record.bytes(), expected.data(), sizeof record) == 0,
                           where(step, n));
                break;
            }
            case 2: { // write, over a tail or up to one record past the end (a hole)
                std::uint64_t n = 1 + pick % (records + 2);
                for (std::size_t i = 0; i < sizeof record; ++i)
                    record.bytes()[i] = static_cast<char>(pick + i * 7);
                file.write(n, record);
                std::uint64_t offset = (n - 1) * index_record_length;
                if (content.size() < offset + sizeof record)
                    content.resize(offset + sizeof record, '\0');
                content.replace(offset, sizeof record, record.bytes(), sizeof record);
                break;
            }
            default: {
                std::uint64_t first_free = file.first_free_record_number();
                FUZZ_CHECK(first_free == records + 1, where(step, first_free));
                FUZZ_CHECK(refused_record_zero([&] { file.write(0, record); }), where(step, 0));
                break;
            }
            }
        }
    } // closing writes out the last records
    std::string on_disk = fuzz::read_file("userid.dta");
    FUZZ_CHECK(on_disk.size() >= old_size, "the index file was shortened");
    FUZZ_CHECK(on_disk == content,
               "the index file differs from the model: " + std::to_string(on_disk.size()) +
                   " bytes instead of " + std::to_string(content.size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::enter_scratch_board();
    fuzz::Input input(data, size);
    std::uint8_t flags = input.byte();
    std::string_view steps = input.take(2 * (input.byte() % 32));
    fuzz::Input script(reinterpret_cast<const std::uint8_t*>(steps.data()), steps.size());
    std::string content(input.rest());
    if (flags & 4 && !content.empty()) {
        // Copies of the content up to the first length past the read-ahead and one record, by
        // doubling: a byte-sized content would otherwise take a quarter million appends.
        std::size_t unit = content.size();
        std::size_t length = ((read_ahead + signup_record_length) / unit + 1) * unit;
        content.reserve(length);
        while (2 * content.size() <= length)
            content.append(content);
        content.append(content, 0, length - content.size());
    }
    if (flags & 1)
        index_file(script, std::move(content));
    else
        signup_file(script, content, flags & 2 ? signup_read_length_dups : signup_read_length);
    return 0;
}
