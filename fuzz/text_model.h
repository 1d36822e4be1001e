#pragma once
// A slow model of reading a DOS text file, written from the reading rules alone, byte by byte
// over the whole input with a position: what read line, read item and the end-of-input state
// give, and how many bytes each read consumes. The fuzz targets compare the text reader with it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

class TextModel {
public:
    explicit TextModel(std::string_view bytes) : m_bytes(bytes) {}

    /// True when nothing is left or the next byte is a Ctrl-Z, and from the moment a read met
    /// either of them. A NUL is a byte left.
    bool end_of_input() const { return m_met_end || at_end(); }
    std::size_t position() const { return m_position; }

    /// The next line; nullopt where the reader must stop with "Input past end of file".
    std::optional<std::string> read_line() {
        if (end_of_input())
            return std::nullopt;
        std::string line;
        while (true) {
            if (at_end()) {
                m_met_end = true; // the Ctrl-Z is not consumed
                break;
            }
            // Bytes that end nothing and are kept, in one go (the fuzzer's long padding).
            std::size_t plain = plain_run("\r\n\0\x1a");
            line.append(m_bytes, m_position, plain);
            m_position += plain;
            if (at_end())
                continue;
            std::size_t at = m_position++;
            char c = m_bytes[at];
            if (c == '\r' && !follows_lone_line_feed(at)) {
                if (next_is('\n'))
                    ++m_position;
                break;
            }
            if (c != '\0')
                line += c;
        }
        return line;
    }

    /// The next comma-separated item; nullopt where the reader must stop. The blanks before the
    /// item are consumed even then.
    std::optional<std::string> read_item() {
        while (next_is(' '))
            ++m_position;
        if (end_of_input())
            return std::nullopt;
        if (next_is('"')) {
            ++m_position;
            std::string value;
            while (true) {
                if (at_end()) {
                    m_met_end = true;
                    return value;
                }
                char c = m_bytes[m_position++];
                if (c == '"')
                    break;
                if (c != '\0')
                    value += c;
            }
            while (next_is(' '))
                ++m_position;
            if (next_is(',')) {
                ++m_position;
            } else if (next_is('\r')) {
                ++m_position;
                if (next_is('\n'))
                    ++m_position;
            }
            return value;
        }
        std::string raw;
        int taken_last = -1; // the byte taken into this item last; none yet
        while (true) {
            if (at_end()) {
                m_met_end = true;
                break;
            }
            char c = m_bytes[m_position++];
            if (c == ',')
                break;
            if (c == '\r' && taken_last != '\n') {
                if (next_is('\n'))
                    ++m_position;
                break;
            }
            // Inside the item: a line feed, and a CR whose byte before it in the item is a line
            // feed, are dropped, and so is a NUL (which then stands between them).
            taken_last = c;
            if (c != '\n' && c != '\r' && c != '\0')
                raw += c;
        }
        std::size_t first = 0;
        while (first < raw.size() && (raw[first] == ' ' || raw[first] == '\t'))
            ++first;
        std::size_t last = raw.size();
        while (last > first && raw[last - 1] == ' ')
            --last;
        return raw.substr(first, last - first);
    }

private:
    /// How many bytes from the position are none of `stops` (a NUL counts when listed).
    __attribute__((no_sanitize("coverage"))) std::size_t plain_run(const char (&stops)[5]) const {
        std::size_t end = m_position;
        for (; end < m_bytes.size(); ++end) {
            char c = m_bytes[end];
            if (c == stops[0] || c == stops[1] || c == stops[2] || c == stops[3])
                break;
        }
        return end - m_position;
    }
    bool at_end() const { return m_position == m_bytes.size() || m_bytes[m_position] == '\x1a'; }
    bool next_is(char c) const { return m_position < m_bytes.size() && m_bytes[m_position] == c; }
    /// The byte at `at` comes right after a line feed that did not come right after a CR.
    bool follows_lone_line_feed(std::size_t at) const {
        return at >= 1 && m_bytes[at - 1] == '\n' && !(at >= 2 && m_bytes[at - 2] == '\r');
    }

    std::string_view m_bytes;
    std::size_t m_position = 0;
    bool m_met_end = false;
};

} // namespace fuzz
