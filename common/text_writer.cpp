#include "text_writer.h"

#include "board_path.h"
#include "number_text.h"
#include "stop.h"

#include <cstring>

namespace signupkit {

namespace {
constexpr std::size_t buffer_bytes = 256 * 1024;
constexpr std::size_t ctrl_z_window = 128;
constexpr char ctrl_z = 0x1A;

/// Where appending starts: at the first Ctrl-Z among the file's last 128 bytes that no line feed
/// follows, else at its end. A Ctrl-Z that a line end follows is text that a program wrote (an
/// applicant typed it into a field), not an end mark.
std::uint64_t append_start(FileHandle handle, std::uint64_t size) {
    std::size_t window = size < ctrl_z_window ? static_cast<std::size_t>(size) : ctrl_z_window;
    char tail[ctrl_z_window];
    HostError error = 0;
    std::size_t got = read_at(handle, tail, window, size - window, error);
    if (error || got < window)
        return size; // write-only: the tail cannot be looked at
    std::size_t after_last_line_feed = 0;
    for (std::size_t i = got; i > 0; --i)
        if (tail[i - 1] == '\n') {
            after_last_line_feed = i;
            break;
        }
    for (std::size_t i = after_last_line_feed; i < got; ++i)
        if (tail[i] == ctrl_z)
            return size - window + i;
    return size;
}

/// The column after writing `bytes` at `column`: bytes of 0x20 and above count one, CR resets
/// the count, and the count wraps after 255. Only what follows the last CR is looked at, which
/// in text made of lines is a few bytes at the end.
std::uint8_t column_after(std::uint8_t column, std::string_view bytes) {
    unsigned count = 0;
    std::size_t i = bytes.size();
    for (; i > 0 && bytes[i - 1] != '\r'; --i)
        count += static_cast<unsigned char>(bytes[i - 1]) >= 0x20;
    return static_cast<std::uint8_t>(i > 0 ? count : column + count);
}

/// memcpy for the short items that text is made of, without a call: two copies of a fixed
/// size that overlap cover every length from that size to twice it.
inline void copy_item(char* to, const char* from, std::size_t n) {
    if (n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}
} // namespace

Opened<TextWriter> TextWriter::open(Run& run, std::string_view dos_name, TextMode mode,
                                    FileCreation creation) {
    std::string path = host_path(dos_name);
    // Appending reads the tail for a Ctrl-Z, and makes do without when reading is refused.
    OpenedFile opened =
        mode == TextMode::Append
            ? open_or_stop(dos_name, path, {FileAccess::ReadWrite, FileAccess::WriteOnly}, creation,
                           FileFacts::Full, FileRole::Output)
            : open_or_stop(dos_name, path, {FileAccess::WriteOnly}, creation, FileFacts::Full,
                           FileRole::Output);
    // Checked and locked before emptying (a report named twice keeps what the first holds) and
    // before the length is taken (another run may have appended before this one held the lock).
    refuse_if_open(run, opened, dos_name, path);
    lock_or_stop(run, opened, dos_name, path, LockKind::Exclusive);
    std::uint64_t size = 0;
    if (HostError error = opened.regular ? file_size(opened.handle, size) : 0) {
        close_file(opened.handle);
        throw_host_error(error, dos_name, path);
    }
    std::uint64_t start = 0;
    if (mode == TextMode::Write) {
        if (HostError error = size > 0 ? truncate_file(opened.handle, 0) : 0) {
            close_file(opened.handle);
            throw_host_error(error, dos_name, path);
        }
        size = 0;
    } else {
        start = append_start(opened.handle, size);
    }
    return Opened<TextWriter>(run, opened, dos_name, std::move(path), start, size);
}

TextWriter::TextWriter(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
                       std::uint64_t start, std::uint64_t old_end)
    : OpenFile(run, opened, name, std::move(path)),
      m_buffer(std::make_unique_for_overwrite<char[]>(buffer_bytes)), m_position(start),
      m_old_end(old_end) {}

void TextWriter::put(std::string_view bytes) {
    if (m_used + bytes.size() > buffer_bytes)
        flush();
    if (bytes.size() > buffer_bytes) {
        m_column = column_after(m_column, bytes);
        write_out(bytes); // a long item goes straight out, not through a copy
        return;
    }
    copy_item(m_buffer.get() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
}

void TextWriter::count_columns() const {
    m_column = column_after(m_column, {m_buffer.get() + m_counted, m_used - m_counted});
    m_counted = m_used;
}

std::uint8_t TextWriter::column() const {
    count_columns();
    return m_column;
}

void TextWriter::blanks(std::size_t count) {
    // Fewer than 256, after the columns are counted: the count after them is known.
    if (m_used + count > buffer_bytes)
        flush();
    std::memset(m_buffer.get() + m_used, ' ', count);
    m_used += count;
    m_counted = m_used;
    m_column = static_cast<std::uint8_t>(m_column + count);
}

TextWriter& TextWriter::text(std::string_view item) {
    put(item);
    return *this;
}

TextWriter& TextWriter::number(float value) {
    put(number_text(value));
    return *this;
}

TextWriter& TextWriter::zone() {
    blanks(14 - column() % 14);
    return *this;
}

TextWriter& TextWriter::line_end() {
    put("\r\n");
    return *this;
}

TextWriter& TextWriter::tab(int to_column) {
    if (to_column < 1)
        to_column = 1;
    auto target = static_cast<std::uint8_t>((to_column - 1) % 255);
    if (column() > target)
        line_end();
    blanks(target - column());
    return *this;
}

void TextWriter::write_out(std::string_view bytes) {
    if (m_first && !bytes.empty()) {
        // What this file holds must not run ahead of what `first` holds (the letters of
        // passwords that password.dat does not record): `first` goes out before, and when it
        // could not, this text does not go out at all.
        if (!m_first->m_failed)
            m_first->flush();
        if (m_first->m_failed) {
            m_used = 0;
            m_counted = 0;
            return;
        }
    }
    HostError error = 0;
    std::size_t done = write_at(handle(), bytes, m_position, error);
    m_position += done;
    m_wrote_any = m_wrote_any || done > 0;
    if (error) {
        // What did not go out cannot: drop it, so the close that follows the stop does not
        // fail a second time and report it twice.
        m_failed = true;
        m_used = 0;
        m_counted = 0;
        fail(error);
    }
}

void TextWriter::flush() {
    count_columns();
    write_out({m_buffer.get(), m_used});
    m_used = 0;
    m_counted = 0;
    // Appending over a Ctrl-Z: what lay past the old end marker is stale; cut it once the new
    // text is out, so it does not reappear after the new text.
    if (m_wrote_any && m_position < m_old_end) {
        if (HostError error = truncate_file(handle(), m_position))
            fail(error);
        m_old_end = m_position;
    }
}

} // namespace signupkit
