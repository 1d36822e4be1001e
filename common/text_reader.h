#pragma once
// Text input: whole lines and comma-separated items, up to the end of the file or a Ctrl-Z.

#include "open_file.h"

#include <memory>
#include <string>
#include <string_view>

namespace signupkit {

class TextReader : public OpenFile {
public:
    /// Opens `dos_name` in `run` for reading, with a shared lock (see lock_or_stop()). Stops
    /// with "File not found" when it does not exist.
    static Opened<TextReader> open(Run& run, std::string_view dos_name);
    /// A reader over bytes in memory (tests and fuzzing); `name` is used in stop messages.
    static Opened<TextReader> from_bytes(Run& run, std::string bytes,
                                         std::string_view name = "memory");

    /// True when no byte is left before the end of the file or a Ctrl-Z. Consumes nothing.
    /// A NUL is a byte left to read.
    bool end_of_input();
    /// The next line without its line end. CR ends a line (a LF right after it is consumed),
    /// except a CR right after a LF that did not itself follow a CR; a LF alone is part of the
    /// line; NULs are skipped; the end of the file or a Ctrl-Z (not consumed) ends it too.
    /// Stops with "Input past end of file" when end_of_input() holds.
    std::string read_line();
    /// read_line into `line`, reusing its storage.
    void read_line(std::string& line);
    /// read_line that keeps only the first `keep` bytes of the line in `line` (the rest of the
    /// line is read and dropped): bounded memory for lines of any length.
    void read_line(std::string& line, std::size_t keep);
    /// The next comma-separated item. Leading blanks are skipped; a quoted item runs to the next
    /// double quote, then blanks and one comma or CR (LF) are consumed; an unquoted item runs to a
    /// comma or CR (both consumed, and a LF right after the CR), drops its LFs and each CR whose
    /// byte before it in the item is a LF (whatever preceded that LF), and loses leading blanks
    /// and tabs and trailing blanks. NULs are dropped, but a
    /// NUL between a LF and a CR still parts them.
    /// Stops with "Input past end of file" when no byte but blanks is left.
    std::string read_item();

private:
    friend class Opened<TextReader>;
    TextReader(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
               std::string bytes);
    int peek();
    int get();
    /// True, with the end-of-input state set for good, when the data ends at the next byte.
    bool meets_end();
    /// Consumes the CR at hand and a LF directly after it.
    void consume_cr();
    /// Takes the bytes up to the next CR, LF, NUL or Ctrl-Z in the block at hand, keeping what
    /// fits in `keep`; false when there are none.
    bool take_plain_run(std::string& out, std::size_t keep);
    [[noreturn]] void past_end() const;

    std::string m_memory;            ///< the bytes of a reader from memory
    std::unique_ptr<char[]> m_block; ///< what one read from the file got
    const char* m_data;              ///< the bytes at hand: m_memory or m_block
    std::size_t m_size;
    std::size_t m_next = 0;
    bool m_from_memory;
    bool m_regular;
    bool m_exhausted = false; ///< a short read of a regular file has met its end
    bool m_hit_end = false;
};

} // namespace signupkit
