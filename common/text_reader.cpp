#include "text_reader.h"

#include "board_path.h"
#include "stop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace signupkit {

namespace {
constexpr std::size_t block_bytes = 64 * 1024;
constexpr int ctrl_z = 0x1A;
constexpr int end_of_file = -1;
} // namespace

Opened<TextReader> TextReader::open(Run& run, std::string_view dos_name) {
    // A name without a directory that exists as spelled is what the lookup would choose: open it
    // straight away (letters open their bodies once per letter).
    std::string path(dos_name);
    OpenedFile opened;
    if (dos_name.find_first_of("\\:") == std::string_view::npos)
        opened =
            open_file(path, {FileAccess::ReadOnly}, FileCreation::OpenExisting, FileFacts::Kind);
    if (opened.handle == no_file) {
        path = host_path(dos_name);
        opened = open_or_stop(dos_name, path, {FileAccess::ReadOnly}, FileCreation::OpenExisting,
                              FileFacts::Kind);
    }
    lock_or_stop(run, opened, dos_name, path, LockKind::Shared);
    return Opened<TextReader>(run, opened, dos_name, std::move(path), std::string());
}

Opened<TextReader> TextReader::from_bytes(Run& run, std::string bytes, std::string_view name) {
    return Opened<TextReader>(run, OpenedFile{}, name, std::string(name), std::move(bytes));
}

TextReader::TextReader(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
                       std::string bytes)
    : OpenFile(run, opened, name, std::move(path)), m_memory(std::move(bytes)),
      m_data(m_memory.data()), m_size(m_memory.size()), m_from_memory(opened.handle == no_file),
      m_regular(opened.regular) {}

int TextReader::peek() {
    if (m_next == m_size) {
        if (m_from_memory || !is_open() || m_exhausted)
            return end_of_file;
        // A block of its own, not a string: growing a string to a block would fill it with
        // zeros first.
        if (!m_block)
            m_block = std::make_unique_for_overwrite<char[]>(block_bytes);
        HostError error = 0;
        std::uint64_t at = m_block_offset + m_size;
        std::size_t want = at >= m_limit ? 0 : std::min<std::uint64_t>(block_bytes, m_limit - at);
        std::size_t got = m_positioned ? read_at(handle(), m_block.get(), want, at, error)
                                       : read_next(handle(), m_block.get(), want, error);
        if (error)
            fail(error);
        m_data = m_block.get();
        m_block_offset = at;
        m_size = got;
        m_next = 0;
        // A regular file gives less than asked for only at its end: no read to find that out.
        if ((m_regular && m_size < block_bytes) || at + m_size >= m_limit)
            m_exhausted = true;
        if (m_size == 0)
            return end_of_file;
    }
    return static_cast<unsigned char>(m_data[m_next]);
}

int TextReader::get() {
    int c = peek();
    if (c != end_of_file)
        ++m_next;
    return c;
}

bool TextReader::end_of_input() {
    if (m_hit_end)
        return true;
    int c = peek();
    return c == end_of_file || c == ctrl_z;
}

bool TextReader::meets_end() {
    int c = peek();
    if (c != end_of_file && c != ctrl_z)
        return false;
    m_hit_end = true; // the Ctrl-Z stays unread
    return true;
}

void TextReader::consume_cr() {
    get();
    if (peek() == '\n')
        get();
}

namespace {
/// The first of the bytes `Stops` in [p, end), or end.
template <char... Stops> const char* find_first(const char* p, const char* end) {
#ifdef __SSE2__
    // Sixteen bytes at a time while none of them is a stop.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
        if (int mask = _mm_movemask_epi8(hits))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && ((*p != Stops) && ...))
        ++p;
    return p;
}

/// The first CR, LF, NUL or Ctrl-Z in [p, end), or end: the bytes that a line looks at.
const char* find_special(const char* p, const char* end) {
    return find_first<'\r', '\n', '\0', static_cast<char>(ctrl_z)>(p, end);
}

/// Hands `count` blanks to `sink` in pieces of a fixed run.
template <class Sink> void blanks_to(Sink& sink, std::uint64_t count) {
    static constexpr std::string_view run = "                                                  "
                                            "                                                  ";
    for (; count > run.size(); count -= run.size())
        sink(run);
    if (count > 0)
        sink(run.substr(0, static_cast<std::size_t>(count)));
}
} // namespace

void TextReader::past_end() const {
    throw Stop{StopKind::InputPastEnd, name(), {}};
}

std::uint64_t TextReader::offset() const {
    return m_from_memory ? m_next : m_block_offset + m_next;
}

void TextReader::move_to(std::uint64_t offset) {
    m_hit_end = false;
    if (m_from_memory) {
        m_size = static_cast<std::size_t>(std::min<std::uint64_t>(m_memory.size(), m_limit));
        m_next = static_cast<std::size_t>(std::min<std::uint64_t>(offset, m_size));
        return;
    }
    m_block_offset = offset;
    m_size = m_next = 0;
    m_exhausted = false;
    m_positioned = true;
}

std::string TextReader::read_line() {
    std::string line;
    read_line(line);
    return line;
}

void TextReader::read_line(std::string& line) {
    read_line(line, std::string::npos);
}

void TextReader::read_line(std::string& line, std::size_t keep) {
    line.clear();
    line_pieces([&](std::string_view piece) {
        if (line.size() < keep)
            line.append(piece.substr(0, keep - line.size()));
    });
}

void TextReader::read_line(TextSink sink) {
    line_pieces(sink);
}

template <class Sink> void TextReader::line_pieces(Sink&& sink) {
    // A CR continues the line only right after a lone LF, a LF that did not itself directly
    // follow a CR. No read ends right after a lone LF (each ends at a CR, the LF after a CR, a
    // comma, a quote, a blank or the end), so only the line's own bytes can hold one.
    //
    // Most lines: plain bytes then CR LF, all in the block at hand.
    if (!m_hit_end && m_next < m_size) {
        const char* begin = m_data + m_next;
        const char* end = m_data + m_size;
        const char* p = find_special(begin, end);
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            if (p != begin)
                sink(std::string_view(begin, static_cast<std::size_t>(p - begin)));
            m_next = static_cast<std::size_t>(p + 2 - m_data);
            return;
        }
    }
    if (end_of_input())
        past_end();
    bool after_cr = false, after_lone_lf = false; // about the byte taken last
    while (true) {
        if (peek() != end_of_file) {
            // Most bytes of a line are none of CR, LF, NUL and Ctrl-Z: handed on in one go.
            const char* begin = m_data + m_next;
            const char* p = find_special(begin, m_data + m_size);
            if (p != begin) {
                sink(std::string_view(begin, static_cast<std::size_t>(p - begin)));
                m_next += static_cast<std::size_t>(p - begin);
                after_cr = after_lone_lf = false;
            }
        }
        if (meets_end())
            break;
        const char c = m_data[m_next];
        if (c == '\r' && !after_lone_lf) {
            consume_cr();
            break;
        }
        if (c != '\0')
            sink(std::string_view(m_data + m_next, 1));
        ++m_next;
        after_lone_lf = c == '\n' && !after_cr;
        after_cr = c == '\r';
    }
}

void TextReader::skip_blanks() {
    while (peek() == ' ') {
        const char* begin = m_data + m_next;
        const char* end = m_data + m_size;
        const char* p = begin;
        while (p < end && *p == ' ')
            ++p;
        m_next += static_cast<std::size_t>(p - begin);
    }
}

std::string TextReader::read_item() {
    std::string item;
    item_pieces([&](std::string_view piece) { item.append(piece); });
    return item;
}

void TextReader::read_item(TextSink sink) {
    item_pieces(sink);
}

void TextReader::read_item_at(std::uint64_t offset, std::uint64_t end, TextSink sink) {
    const std::uint64_t back = this->offset();
    const bool hit_end = m_hit_end;
    // The data ends where the item's first read ended: what lies after it (text appended to
    // the file since, even over a Ctrl-Z that ended the item) cannot reach the item.
    m_limit = end;
    move_to(offset);
    item_pieces(sink);
    m_limit = no_limit;
    move_to(back);
    m_hit_end = hit_end;
}

template <class Sink> void TextReader::item_pieces(Sink&& sink) {
    skip_blanks();
    if (end_of_input())
        past_end();
    if (peek() == '"') {
        get();
        while (!meets_end()) {
            const char* begin = m_data + m_next;
            const char* p =
                find_first<'"', '\0', static_cast<char>(ctrl_z)>(begin, m_data + m_size);
            if (p != begin) {
                sink(std::string_view(begin, static_cast<std::size_t>(p - begin)));
                m_next += static_cast<std::size_t>(p - begin);
                continue;
            }
            if (get() == '"') { // else a NUL, dropped
                skip_blanks();
                if (peek() == ',')
                    get();
                else if (peek() == '\r')
                    consume_cr();
                return;
            }
        }
        return;
    }
    // A CR is dropped when the byte taken into this item just before it is a LF, whatever came
    // before that LF; otherwise it ends the item. So a CR that is the item's first byte ends it,
    // and a NUL between the LF and the CR keeps them apart. LFs, such CRs and NULs are dropped;
    // of what is kept, leading blanks and tabs and trailing blanks are not part of the item.
    // Blanks are counted, not held, until a byte follows that keeps them.
    bool after_lf = false;
    bool started = false;          // a byte other than a blank or tab has been kept
    std::uint64_t held_blanks = 0; // blanks kept since the last such byte
    while (!meets_end()) {
        const char* begin = m_data + m_next;
        const char* end =
            find_first<',', '\r', '\n', '\0', static_cast<char>(ctrl_z)>(begin, m_data + m_size);
        if (end != begin) {
            m_next += static_cast<std::size_t>(end - begin);
            after_lf = false;
            const char* p = begin;
            if (!started) {
                while (p < end && (*p == ' ' || *p == '\t'))
                    ++p;
                if (p == end)
                    continue;
                started = true;
            }
            const char* last = end; // after the last byte that is not a blank
            while (last > p && last[-1] == ' ')
                --last;
            if (last != p) {
                blanks_to(sink, held_blanks);
                sink(std::string_view(p, static_cast<std::size_t>(last - p)));
                held_blanks = 0;
            }
            held_blanks += static_cast<std::uint64_t>(end - last);
            continue;
        }
        const char c = m_data[m_next];
        if (c == '\r' && !after_lf) {
            consume_cr();
            break;
        }
        ++m_next;
        if (c == ',')
            break;
        after_lf = c == '\n';
    }
}

} // namespace signupkit
