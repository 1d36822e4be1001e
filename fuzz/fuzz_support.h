#pragma once
// What every fuzz target shares: a check that reports and aborts, a byte cursor over the
// fuzzer's input, and a scratch board (drive C: with hostsys/, entered as the current directory).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

/// Bytes shown escaped, for the message of a failed check.
inline std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

[[noreturn]] inline void failed(const char* what, const std::string& detail, const char* file,
                                int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, what, detail.c_str());
    std::abort();
}

} // namespace fuzz

/// Aborts (a finding for libFuzzer) with the condition and `detail` when `condition` is false.
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::failed(#condition, (detail), __FILE__, __LINE__);                              \
    } while (0)

namespace fuzz {

/// Takes the fuzzer's bytes from the front; gives zeros once they run out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}
    std::uint8_t byte() {
        if (m_rest.empty())
            return 0;
        auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    std::string_view take(std::size_t count) {
        std::string_view part = m_rest.substr(0, count);
        m_rest.remove_prefix(part.size());
        return part;
    }
    std::string_view rest() const { return m_rest; }
    bool empty() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

/// Makes a scratch directory the current directory and drive C: (with hostsys/ in it), once
/// per process. Files named without a directory and c:\hostsys\NAME both land in it.
void enter_scratch_board();
/// Writes `bytes` as the whole file at host path `path`.
void write_file(const std::string& path, std::string_view bytes);
/// The whole file at `path`.
std::string read_file(const std::string& path);

} // namespace fuzz
