#include "text_reader.h"

#include "host_path.h"
#include "stop.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace signupkit {

namespace {
constexpr std::size_t block_bytes = 64 * 1024;
constexpr int ctrl_z = 0x1A;
constexpr int end_of_file = -1;
} // namespace

TextReader TextReader::open(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    checked_open(fd, dos_name, path);
    return TextReader(fd, dos_name, std::move(path), {});
}

TextReader TextReader::from_bytes(std::string bytes, std::string_view name) {
    return TextReader(-1, name, std::string(name), std::move(bytes));
}

TextReader::TextReader(int fd, std::string_view name, std::string path, std::string bytes)
    : OpenFile(fd, name, std::move(path)), m_buffer(std::move(bytes)), m_from_memory(fd < 0) {}

TextReader::~TextReader() { close_noexcept(); }

int TextReader::peek() {
    if (m_next == m_buffer.size()) {
        if (m_from_memory || !is_open())
            return end_of_file;
        // Read into a block of its own: resizing the string up to a block would first fill it
        // with zeros, twice per open of a short file (letters open their bodies per letter).
        if (!m_block)
            m_block = std::make_unique_for_overwrite<char[]>(block_bytes);
        m_buffer.clear();
        m_next = 0;
        while (true) {
            ssize_t got = ::read(fd(), m_block.get(), block_bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail(errno);
            m_buffer.assign(m_block.get(), static_cast<std::size_t>(got));
            break;
        }
        if (m_buffer.empty())
            return end_of_file;
    }
    return static_cast<unsigned char>(m_buffer[m_next]);
}

int TextReader::get() {
    int c = peek();
    if (c == end_of_file)
        return c;
    ++m_next;
    m_previous_lone_lf = c == '\n' && m_previous != '\r';
    m_previous = c;
    return c;
}

bool TextReader::end_of_input() {
    if (m_hit_end)
        return true;
    int c = peek();
    return c == end_of_file || c == ctrl_z;
}

bool TextReader::cr_continues_line() const { return m_previous_lone_lf; }

void TextReader::take_plain_run(std::string& out) {
    // Most bytes of a line are none of CR, LF, NUL and Ctrl-Z: copy them in one go.
    const char* begin = m_buffer.data() + m_next;
    const char* end = m_buffer.data() + m_buffer.size();
    const char* p = begin;
#ifdef __SSE2__
    // Sixteen bytes at a time while none of them is special.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128(),
                  eof = _mm_set1_epi8(ctrl_z);
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                    _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, eof)));
        if (int mask = _mm_movemask_epi8(hits)) {
            p += __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n' && *p != '\0' && *p != ctrl_z)
        ++p;
    if (p == begin)
        return;
    out.append(begin, p);
    m_next += static_cast<std::size_t>(p - begin);
    m_previous = static_cast<unsigned char>(p[-1]);
    m_previous_lone_lf = false;
}

void TextReader::past_end() const { throw Stop{StopKind::InputPastEnd, name(), {}}; }

std::string TextReader::read_line() {
    std::string line;
    read_line(line);
    return line;
}

void TextReader::read_line(std::string& line) {
    if (end_of_input())
        past_end();
    line.clear();
    while (true) {
        if (peek() != end_of_file)
            take_plain_run(line);
        int c = peek();
        if (c == end_of_file || c == ctrl_z) {
            m_hit_end = true;
            break;
        }
        bool kept_cr = c == '\r' && cr_continues_line();
        get();
        if (c == '\r' && !kept_cr) {
            if (peek() == '\n')
                get();
            break;
        }
        if (c != '\0')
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
            int c = peek();
            if (c == end_of_file || c == ctrl_z) {
                m_hit_end = true;
                return item;
            }
            get();
            if (c == '"')
                break;
            if (c != '\0')
                item += static_cast<char>(c);
        }
        while (peek() == ' ')
            get();
        if (peek() == ',') {
            get();
        } else if (peek() == '\r') {
            get();
            if (peek() == '\n')
                get();
        }
        return item;
    }
    while (true) {
        int c = peek();
        if (c == end_of_file || c == ctrl_z) {
            m_hit_end = true;
            break;
        }
        bool dropped_cr = c == '\r' && cr_continues_line();
        get();
        if (c == ',')
            break;
        if (c == '\r' && !dropped_cr) {
            if (peek() == '\n')
                get();
            break;
        }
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
