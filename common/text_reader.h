#pragma once
// Text input: whole lines and comma-separated items, up to the end of the file or a Ctrl-Z.

#include "open_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace signupkit {

/// Where a read gives its text, piece by piece: a callable taking std::string_view, held by
/// reference (no copy, no allocation), so it must outlive the read it is passed to. A piece
/// points into the reader's block and is valid only during the call.
class TextSink {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TextSink> &&
             std::is_invocable_v<F&, std::string_view>)
        TextSink(F&& f) // not explicit: a lambda passes as it stands
        : m_object(const_cast<void*>(static_cast<const void*>(&f))),
          m_call([](void* object, std::string_view piece) {
              (*static_cast<std::remove_reference_t<F>*>(object))(piece);
          }) {}
    void operator()(std::string_view piece) const { m_call(m_object, piece); }

private:
    void* m_object;
    void (*m_call)(void*, std::string_view);
};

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
    /// read_line that hands the line to `sink` in pieces (none of them empty) as it is read,
    /// holding no more than one read block: bounded memory for lines of any length. The stop
    /// comes before any piece.
    void read_line(TextSink sink);
    /// The next comma-separated item. Leading blanks are skipped; a quoted item runs to the next
    /// double quote, then blanks and one comma or CR (LF) are consumed; an unquoted item runs to a
    /// comma or CR (both consumed, and a LF right after the CR), drops its LFs and each CR whose
    /// byte before it in the item is a LF (whatever preceded that LF), and loses leading blanks
    /// and tabs and trailing blanks. NULs are dropped, but a
    /// NUL between a LF and a CR still parts them.
    /// Stops with "Input past end of file" when no byte but blanks is left.
    std::string read_item();
    /// read_item that hands the item to `sink` in pieces as it is read, in bounded memory
    /// (trailing blanks are counted, not held, until a byte that keeps them follows).
    void read_item(TextSink sink);

    /// Where the next byte lies, counted from the start of the data: a place to come back to
    /// with read_item_at().
    std::uint64_t offset() const;
    /// True when the reader can read from a place again: a regular file or bytes in memory.
    bool can_read_again() const { return m_from_memory || m_regular; }
    /// read_item(sink) over the bytes from `offset` to `end`, the offset() before and after an
    /// earlier read_item, as if the data ended at `end`: that item again, while those bytes are
    /// unchanged, whatever has become of the bytes after them. Afterwards the reader stands
    /// where it stood before the call, its end-of-input state too. Only where can_read_again()
    /// holds.
    void read_item_at(std::uint64_t offset, std::uint64_t end, TextSink sink);

private:
    friend class Opened<TextReader>;
    TextReader(Run& run, const OpenedFile& opened, std::string_view name, std::string path,
               std::string bytes);
    int peek();
    int get();
    /// True, with the end-of-input state set from then on, when the data ends at the next byte.
    bool meets_end();
    /// Consumes the CR at hand and a LF directly after it.
    void consume_cr();
    [[noreturn]] void past_end() const;
    template <class Sink> void line_pieces(Sink&& sink);
    template <class Sink> void item_pieces(Sink&& sink);
    /// Skips the blanks before an item, across blocks.
    void skip_blanks();
    /// Reads on from `offset` with a fresh end-of-input state.
    void move_to(std::uint64_t offset);

    std::string m_memory;            ///< the bytes of a reader from memory
    std::unique_ptr<char[]> m_block; ///< what one read from the file got
    const char* m_data;              ///< the bytes at hand: m_memory or m_block
    std::size_t m_size;
    std::size_t m_next = 0;
    std::uint64_t m_block_offset = 0; ///< where the bytes at hand start in the file
    bool m_positioned = false;        ///< moved by move_to(): blocks are read at their offset
    static constexpr std::uint64_t no_limit = UINT64_MAX;
    std::uint64_t m_limit = no_limit; ///< where the data ends for read_item_at()
    bool m_from_memory;
    bool m_regular;
    bool m_exhausted = false; ///< a short read of a regular file has met its end
    bool m_hit_end = false;
};

} // namespace signupkit
