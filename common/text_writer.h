#pragma once
// Text files written as lines of items: CR LF line ends, 14-column print zones, 8-bit columns.

#include "open_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace signupkit {

enum class TextMode {
    Write,  ///< created, or emptied when it exists
    Append, ///< created when missing; writing starts at the end, or at the first Ctrl-Z
            ///< among the last 128 bytes that no line feed follows (cutting what is past it)
};

class TextWriter : public OpenFile {
public:
    /// Opens `dos_name` in `run` for writing or appending, starting at column 0, locked
    /// exclusively (see lock_or_stop()) before it is emptied or its end is looked for. A file
    /// that does not exist is created as `creation` says. Stops with "File already open" when
    /// the file is open in the run, and with the file layer's message otherwise.
    static Opened<TextWriter> open(Run& run, std::string_view dos_name, TextMode mode,
                                   FileCreation creation = FileCreation::Shared);

    /// Writes the bytes as they are. Bytes of 0x20 and above count one column, CR resets it.
    TextWriter& text(std::string_view item);
    /// The number text of a single-precision value followed by one blank.
    TextWriter& number(float value);
    /// Zone advance: blanks up to the start of the next 14-column print zone (1 to 14).
    TextWriter& zone();
    /// Line end: CR LF.
    TextWriter& line_end();
    /// Moves to column n (columns count from 1), ending the line first when already past it.
    TextWriter& tab(int column);

    /// The 8-bit column count: characters counted on the current line.
    std::uint8_t column() const;

    /// Orders the writes of two files: whenever bytes of this writer go out to its file,
    /// `first` is flushed before them, so the file of `first` is never behind this one, even
    /// when the process is killed. After a failed write of `first` this writer drops what it
    /// holds instead of writing it. `first` must outlive this writer.
    void flush_first(TextWriter& first) { m_first = &first; }

private:
    friend class Opened<TextWriter>;
    TextWriter(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
               std::uint64_t start, std::uint64_t old_end);
    void flush() override;
    void write_out(std::string_view bytes);
    void put(std::string_view bytes);
    void blanks(std::size_t count);
    void count_columns() const;

    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;   ///< bytes in the buffer
    std::uint64_t m_position; ///< where the buffer goes in the file
    std::uint64_t m_old_end;  ///< the file's length when opened
    bool m_wrote_any = false;
    bool m_failed = false;         ///< a write failed
    TextWriter* m_first = nullptr; ///< flushed before this writer's bytes go out
    // Columns are counted when asked for or when the buffer goes out, not per item: m_column
    // holds the count after the first m_counted bytes of the buffer.
    mutable std::size_t m_counted = 0;
    mutable std::uint8_t m_column = 0;
};

} // namespace signupkit
