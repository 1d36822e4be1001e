#include "text_reader.h"

#include "host_path.h"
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
        std::size_t got = read_next(handle(), m_block.get(), block_bytes, error);
        if (error)
            fail(error);
        m_data = m_block.get();
        m_size = got;
        m_next = 0;
        // A regular file gives less than asked for only at its end: no read to find that out.
        if (m_regular && m_size < block_bytes)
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
/// The first CR, LF, NUL or Ctrl-Z in [p, end), or end.
const char* find_special(const char* p, const char* end) {
#ifdef __SSE2__
    // Sixteen bytes at a time while none of them is special.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128(),
                  eof = _mm_set1_epi8(ctrl_z);
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, eof)));
        if (int mask = _mm_movemask_epi8(hits))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0' && *p != ctrl_z)
        ++p;
    return p;
}
} // namespace

bool TextReader::take_plain_run(std::string& out, std::size_t keep) {
    // Most bytes of a line are none of CR, LF, NUL and Ctrl-Z: copy them in one go.
    const char* begin = m_data + m_next;
    const char* p = find_special(begin, m_data + m_size);
    if (p == begin)
        return false;
    auto run = static_cast<std::size_t>(p - begin);
    if (out.size() < keep)
        out.append(begin, std::min(run, keep - out.size()));
    m_next += run;
    return true;
}

void TextReader::past_end() const {
    throw Stop{StopKind::InputPastEnd, name(), {}};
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
            line.assign(begin, std::min(static_cast<std::size_t>(p - begin), keep));
            m_next = static_cast<std::size_t>(p + 2 - m_data);
            return;
        }
    }
    if (end_of_input())
        past_end();
    line.clear();
    bool after_cr = false, after_lone_lf = false; // about the byte taken last
    while (true) {
        if (peek() != end_of_file && take_plain_run(line, keep))
            after_cr = after_lone_lf = false;
        if (meets_end())
            break;
        int c = peek();
        if (c == '\r' && !after_lone_lf) {
            consume_cr();
            break;
        }
        get();
        after_lone_lf = c == '\n' && !after_cr;
        after_cr = c == '\r';
        if (c != '\0' && line.size() < keep)
            line += static_cast<char>(c);
    }
}

std::string TextReader::read_item() {
    while (peek() == ' ')
        get();
    if (end_of_input())
        past_end();
    std::string item;
    if (peek() == '"') {
        get();
        while (true) {
            if (meets_end())
                return item;
            int c = get();
            if (c == '"')
                break;
            if (c != '\0')
                item += static_cast<char>(c);
        }
        while (peek() == ' ')
            get();
        if (peek() == ',')
            get();
        else if (peek() == '\r')
            consume_cr();
        return item;
    }
    // A CR is dropped when the byte taken into this item just before it is a LF, whatever came
    // before that LF; otherwise it ends the item. So a CR that is the item's first byte ends it,
    // and a NUL between the LF and the CR keeps them apart.
    bool after_lf = false;
    while (!meets_end()) {
        int c = peek();
        if (c == '\r' && !after_lf) {
            consume_cr();
            break;
        }
        get();
        if (c == ',')
            break;
        after_lf = c == '\n';
        if (c != '\0' && c != '\n' && c != '\r')
            item += static_cast<char>(c);
    }
    std::size_t first = item.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::size_t last = item.find_last_not_of(' ');
    return item.substr(first, last - first + 1);
}

} // namespace signupkit
