/*
 * Pins down how TextReader cuts bytes into lines and items, and how it stops when read past the
 * end. Tables of small inputs are read from memory first; the ScratchDir tests then write files
 * padded so that the edge of a 64 KiB read block falls at each byte of interest, where state
 * carried from one block to the next could be lost. Joined collects reads that arrive in pieces,
 * with_fill builds the long expected texts, and the last tests read items again by their offsets.
 */
#include "scratch_dir.h"
#include "stop.h"
#include "text_reader.h"

#include <cstdint>
#include <string_view>
#include <vector>

using namespace signupkit;

namespace {
// Reads lines until end of input; returns them.
std::vector<std::string> all_lines(const std::string& bytes) {
    signupkit::Run run("test");
    auto in = TextReader::from_bytes(run, bytes);
    std::vector<std::string> lines;
    // Data that is at its end from the start, such as "" or a leading Ctrl-Z, gives no lines at
    // all, not one empty line.
    while (!in.end_of_input())
        lines.push_back(in.read_line());
    return lines;
}

using Lines = std::vector<std::string>;
} // namespace

// A CR ends a line and takes a LF directly after it along; a LF alone is text, and so is a CR
// right after it. That shield does not chain: in LF CR LF CR y the first CR is kept, but the LF
// behind it does not protect the second CR, which ends the line. A NUL is dropped yet still parts
// its neighbours, so CR NUL LF is a line end followed by a line that starts with a LF.
TEST(TextReader, ReadLine) {
    struct Case {
        const char* name;
        // Bytes with a NUL need an explicit length, as the constructor would stop at the first
        // one. A literal is split after \x1a where a hex digit follows, since the escape would
        // swallow it.
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"empty file", "", {}},
        {"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"no final line end", "abc", {"abc"}},
        {"lone line feeds stay in the line", "a\nb\nc\n", {"a\nb\nc\n"}},
        {"CR alone ends a line", "a\rb", {"a", "b"}},
        {"empty lines", "\r\n\r\n", {"", ""}},
        {"leading blanks kept", "  x  \r\n", {"  x  "}},
        {"NULs skipped", std::string("a\0b\r\n\0", 6), {"ab", ""}},
        {"NUL between CR and LF separates them", std::string("a\r\0\nb", 5), {"a", "\nb"}},
        {"CR after lone LF is kept", "a\n\rb\r\nc", {"a\n\rb", "c"}},
        {"LF CR LF CR y", "\n\r\n\ry", {"\n\r\n", "y"}},
        {"NUL between LF and CR", std::string("a\n\0\rb", 5), {"a\n", "b"}},
        {"Ctrl-Z ends the data",
         "ab\r\ncd\x1a"
         "ef\r\n",
         {"ab", "cd"}},
        {"Ctrl-Z first",
         "\x1a"
         "abc",
         {}},
        {"rest all NULs is one empty line", std::string("ab\r\n\0\0\0", 7), {"ab", ""}},
        {"high and control bytes kept", "\x1b[2J\xff\t\r\n", {"\x1b[2J\xff\t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_lines(c.bytes), c.lines);
    }
}

// The name given to from_bytes is the one that the Stop carries.
TEST(TextReader, ReadLinePastEndStops) {
    signupkit::Run run("test");
    auto in = TextReader::from_bytes(run, "abc", "letter.txt");
    EXPECT_EQ(in.read_line(), "abc");
    EXPECT_TRUE(in.end_of_input());
    try {
        in.read_line();
        FAIL() << "no stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::InputPastEnd);
        EXPECT_EQ(stop.name, "letter.txt");
    }
}

// An unquoted item ends at a comma or a line end, loses the blanks around it and drops lone LFs; a
// quoted one keeps everything up to the closing quote. In the case with four lines, the comma
// makes two items of the first line, so the fourth read gives "Sig" and "Lost" is left over.
TEST(TextReader, ReadItem) {
    signupkit::Run run("test");
    struct Case {
        const char* name;
        std::string bytes;
        Lines items;           // read this many items
        std::string rest_line; // then read_line gives this ("<end>": at end)
    } cases[] = {
        {"blanks trimmed, line end consumed",
         "   Smith, John  \r\nnext",
         {"Smith", "John"},
         "next"},
        {"quoted keeps blanks and commas", "\" Board, BBS \",more\r\n", {" Board, BBS "}, "more"},
        {"quoted then blanks then CR LF", "\"a\"   \r\nb", {"a"}, "b"},
        {"quoted then other text stays", "\"a\"xy,z", {"a", "xy"}, "z"},
        {"quoted spans lines", "\"a\r\nb\",c", {"a\r\nb", "c"}, "<end>"},
        {"quoted ended by the data", "\"abc", {"abc"}, "<end>"},
        {"empty line is an empty item", "\r\nx", {""}, "x"},
        {"leading tabs go, trailing tabs stay", "\t a b\t \r\n", {"a b\t"}, "<end>"},
        {"lone line feeds dropped", "a\nb\nc,d", {"abc", "d"}, "<end>"},
        {"CR after lone LF dropped", "a\n\rb\r\nc", {"ab"}, "c"},
        {"NULs dropped", std::string("a\0b,\"q\0\"", 8), {"ab", "q"}, "<end>"},
        // The item's first byte is the NUL, not the quote: an unquoted item with its quotes.
        {"NUL before a quote", std::string("\0\"q\"", 4), {"\"q\""}, "<end>"},
        {"double quote inside an unquoted item", "ab\"c\",d", {"ab\"c\"", "d"}, "<end>"},
        {"Ctrl-Z ends the item",
         "abc\x1a"
         "def",
         {"abc"},
         "<end>"},
        {"NUL rest is one empty item", std::string("\0\0", 2), {""}, "<end>"},
        {"four lines, comma shifts",
         "Name,Two\r\nLine3\r\nSig\r\nLost\r\n",
         {"Name", "Two", "Line3", "Sig"},
         "Lost"},
        {"lines ended by LF alone", "A\nB\nC\n", {"ABC"}, "<end>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = TextReader::from_bytes(run, c.bytes);
        Lines items;
        // Reads no more than the listed items, so that read_line can show where the last one left
        // the reader: after "Smith, John" it gives "next", not an empty line, because the item
        // took its CR LF.
        for (std::size_t i = 0; i < c.items.size(); ++i)
            items.push_back(in.read_item());
        EXPECT_EQ(items, c.items);
        if (c.rest_line == "<end>")
            EXPECT_TRUE(in.end_of_input());
        else
            EXPECT_EQ(in.read_line(), c.rest_line);
    }
}

TEST(TextReader, ReadItemPastEndStops) {
    signupkit::Run run("test");
    // Blanks alone make no item: "a,b,  " gives two and then stops, although bytes remain after
    // the second comma. A rest of NULs differs, as ReadItem shows: it gives one empty item.
    struct Case {
        std::string bytes;
        std::size_t items; // read before the stop
    } cases[] = {{"", 0}, {"   ", 0}, {"a\r\n", 1}, {"  \x1a x", 0}, {"a,b,  ", 2}, {"\"a", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto in = TextReader::from_bytes(run, c.bytes, "board.inf");
        std::size_t read = 0;
        try {
            // Tries one read more than should succeed. The throw skips the increment, so read
            // holds the number of items that came back: 2 for "a,b,  ".
            for (; read <= c.items; ++read)
                in.read_item();
            FAIL() << "no stop";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.kind, StopKind::InputPastEnd);
            EXPECT_EQ(stop.name, "board.inf");
            EXPECT_EQ(read, c.items);
        }
        // The failed read has used up the blanks that were left.
        EXPECT_TRUE(in.end_of_input());
    }
}

namespace {
/// Items whose line feeds and carriage returns decide where they end: inside an unquoted item a
/// CR is dropped when the byte before it in the item is a LF, and ends the item otherwise.
struct ItemCase {
    const char* name;
    std::string bytes;
    Lines items; // then the data ends and the next read_item stops
};
// Only the byte directly before a CR decides. In "A\n\r\n\rB" each CR follows a LF and is dropped,
// giving "AB", where read_line would end the line at the second CR. In "a\n\r\rb" the second CR
// follows a CR, and in "a\n \rb" a blank, so both end the item "a". The length 10 in the NUL case
// takes in the literal's own closing NUL, which is dropped after "d".
const ItemCase line_feed_items[] = {
    {"CR after a LF that followed a CR", "A\n\r\n\rB,C,D", {"AB", "C", "D"}},
    {"CR first in an item after a comma", "\n\r\n\r,\rh", {"", "", "h"}},
    {"LF CR pairs before the item's text", "\n\r\n\r\n\rx\ry,z,w", {"x", "y", "z", "w"}},
    {"CR first in an item after a line end", "a\r\nb\r\n\r\nd\r\n", {"a", "b", "", "d"}},
    {"NUL between LF and CR", std::string("a\n\0\rb,c,d", 10), {"a", "b", "c", "d"}},
    {"CR CR after a LF", "a\n\r\rb", {"a", "b"}},
    {"blank between LF and CR", "a\n \rb", {"a", "b"}},
    {"LF after skipped blanks", "   \n\rq\r\n", {"q"}},
    {"quoted item unchanged", "\"a\n\r\"\n\rb", {"a\n\r", "b"}},
};

// Needs a reader placed before the first item. It checks the end twice, by end_of_input and by a
// read that must stop, so a surplus item fails as surely as a missing one.
void expect_items(TextReader& in, const ItemCase& c) {
    Lines items;
    for (std::size_t i = 0; i < c.items.size(); ++i)
        items.push_back(in.read_item());
    EXPECT_EQ(items, c.items);
    EXPECT_TRUE(in.end_of_input());
    try {
        in.read_item();
        ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::InputPastEnd);
    }
}
} // namespace

TEST(TextReader, ItemLineFeedsAndCarriageReturns) {
    signupkit::Run run("test");
    for (const auto& c : line_feed_items) {
        SCOPED_TRACE(c.name);
        auto in = TextReader::from_bytes(run, c.bytes);
        expect_items(in, c);
    }
}

using TextReaderFile = ScratchDir;

// The Stop carries the name as the caller gave it.
TEST_F(TextReaderFile, MissingFileIsNotFound) {
    signupkit::Run run("test");
    try {
        auto in = TextReader::open(run, "letter.txt");
        FAIL() << "opened";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::FileNotFound);
        EXPECT_EQ(stop.name, "letter.txt");
    }
}

TEST_F(TextReaderFile, LongLinesAcrossBlocks) {
    signupkit::Run run("test");
    // 48 full blocks of 64 KiB and 7 bytes, so the line end lies inside a block and the line has
    // to be put together from 49 of them.
    std::string big(3 * 1024 * 1024 + 7, 'L');
    // Written in capitals and opened in small letters: open has to find the file whatever the case
    // of its name, also where the file system tells them apart.
    write_file("LETTER.TXT", big + "\r\n" + "end");
    auto in = TextReader::open(run, "letter.txt");
    EXPECT_EQ(in.read_line(), big);
    EXPECT_EQ(in.read_line(), "end");
    EXPECT_TRUE(in.end_of_input());
}

TEST_F(TextReaderFile, ItemsAcrossReadBlocks) {
    signupkit::Run run("test");
    // Blanks before an item are skipped, so a run of them puts the end of the first 64 KiB read
    // block at every byte of the items.
    constexpr std::size_t block = 64 * 1024;
    for (const auto& c : line_feed_items) {
        // The first block holds split bytes of the case. For "a\n\r\rb" and split 2, 65534 blanks
        // come first and the block ends after the LF, so the CR that opens the next block must
        // still be known to follow it. With split equal to the size, the data ends exactly with
        // the block.
        for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", block ends before byte " + std::to_string(split));
            write_file("board.inf", std::string(block - split, ' ') + c.bytes);
            auto in = TextReader::open(run, "board.inf");
            expect_items(in, c);
        }
    }
}

TEST_F(TextReaderFile, DirectoryIsAccessError) {
    signupkit::Run run("test");
    std::filesystem::create_directory("board.inf");
    try {
        auto in = TextReader::open(run, "board.inf");
        FAIL() << "opened";
    } catch (const Stop& stop) {
        // Compares the message shown to the user, not the kind.
        EXPECT_EQ(stop_message(stop.kind), "Path/File access error");
    }
}

// The number limits what is kept, not what is read: each call replaces the string and moves past
// the whole line. A NUL does not count towards it, so x NUL y LF fills the limit of 3 as "xy\n",
// and the CR and z behind it are dropped.
TEST(TextReader, ReadLineKeepingAPrefix) {
    signupkit::Run run("test");
    auto in = TextReader::from_bytes(run, std::string("abcdef\r\nx\0y\n\rz\r\nlast", 21));
    std::string line;
    in.read_line(line, 3);
    EXPECT_EQ(line, "abc"); // the rest of the line is read and dropped
    in.read_line(line, 3);
    EXPECT_EQ(line, "xy\n");
    in.read_line(line, 0);
    EXPECT_EQ(line, ""); // "last" and the NUL after it, all dropped
    EXPECT_TRUE(in.end_of_input());
}

namespace {
/// The pieces a read hands on, joined; no piece empty, none longer than a read block.
struct Joined {
    std::string text;
    // Adds to text on each call and never clears it, so every read needs a fresh Joined. The text
    // is looked at after the read, which must therefore call this very object and not a copy.
    void operator()(std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), 64u * 1024);
        text.append(piece);
    }
};

/// Texts longer than a read block whose ends fall on either side of the block edge: `fill`
/// bytes are put before `tail` so that the first block ends before each byte of the tail, and
/// the reads are to give `texts`, in which "@" stands for the fill where a text keeps it.
struct EdgeCase {
    const char* name;
    char fill;
    std::string tail;
    Lines texts; // then the data ends
};

// with_fill("@ab", "xxx") gives "xxxab". Every "@" is replaced, so no expected text can hold one
// of its own.
std::string with_fill(const std::string& text, const std::string& fill) {
    std::string out;
    for (char c : text)
        out += c == '@' ? fill : std::string(1, c);
    return out;
}
} // namespace

TEST_F(TextReaderFile, LongLinesInPiecesAtBlockEdges) {
    constexpr std::size_t block = 64 * 1024;
    const EdgeCase cases[] = {
        {"CR LF", 'x', "ab\r\ncd", {"@ab", "cd"}},
        {"CR alone, then LF in the next line", 'x', "a\r\r\nb", {"@a", "", "b"}},
        {"lone LF then CR stays in the line", 'x', "\n\rb\r\n", {"@\n\rb"}},
        {"CR LF then LF", 'x', "\r\n\nq\r\n", {"@", "\nq"}},
        {"NULs dropped", 'x', std::string("\0a\0\0\r\0\n", 7), {"@a", "\n"}},
        {"Ctrl-Z ends the data", 'x', "ab\x1a\r\nzz", {"@ab"}},
        {"end of file without a line end", 'x', "abc", {"@abc"}},
        {"lines of blanks", ' ', "  \r\n ", {"@  ", " "}},
    };
    signupkit::Run run("test");
    for (const auto& c : cases) {
        // With 3 blocks the line also has a whole block in its middle, with neither its start nor
        // its end.
        for (std::size_t blocks : {1u, 3u}) {
            for (std::size_t split = 0; split <= c.tail.size(); ++split) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(blocks) +
                             " blocks end before byte " + std::to_string(split));
                // The edge falls after split bytes of the tail. For "\r\n\nq\r\n" and split 1 the
                // CR closes a block and its LF opens the next: that LF must still go with the CR,
                // while the second one begins the line "\nq".
                std::string fill(blocks * block - split, c.fill);
                write_file("letter.txt", fill + c.tail);
                auto pieces = TextReader::open(run, "letter.txt");
                // A second reader of the same file, moved in step with the first, so that reading
                // in pieces and reading whole lines are held to the same texts.
                auto whole = TextReader::open(run, "letter.txt");
                Lines got, got_whole;
                while (!pieces.end_of_input()) {
                    Joined line;
                    pieces.read_line(line);
                    got.push_back(line.text);
                    got_whole.push_back(whole.read_line());
                }
                Lines expected;
                for (const auto& text : c.texts)
                    expected.push_back(with_fill(text, fill));
                EXPECT_EQ(got, expected);
                EXPECT_EQ(got_whole, expected);
                // The loop asks only the reader of pieces for the end; the other must have got
                // there too.
                EXPECT_TRUE(whole.end_of_input());
            }
        }
    }
}

// A run of blanks can be judged only by what follows it: after "a", a block of blanks is kept when
// "b" comes next and dropped when a line end does. The reader must remember such a run across the
// edge without handing it on too soon.
TEST_F(TextReaderFile, LongItemsInPiecesAtBlockEdgesAndReadAgain) {
    constexpr std::size_t block = 64 * 1024;
    struct ItemEdgeCase {
        const char* name;
        std::string head; ///< before the fill
        // Its own name stays empty, as the trace uses the outer one. Texts without "@" are those
        // whose fill is dropped.
        EdgeCase edge;
    } const cases[] = {
        {"trailing blanks dropped", "", {"", 'x', "ab   \r\nc", {"@ab", "c"}}},
        {"blanks inside kept, across the edge", "", {"", 'x', "a    b  ,c", {"@a    b", "c"}}},
        {"a block of blanks inside", "a", {"", ' ', "b,c", {"a@b", "c"}}},
        {"a block of trailing blanks", "a", {"", ' ', "\r\nc", {"a", "c"}}},
        {"leading blanks", "", {"", ' ', "x \r\ny", {"x", "y"}}},
        {"leading blanks and tabs", " ", {"", '\t', " \t a\t ,b", {"a\t", "b"}}},
        {"trailing tab kept", "", {"", 'x', " \t\r\n", {"@ \t"}}},
        {"LF and CR after LF dropped", "", {"", 'x', "\n\ra\n\r\n\rb,c", {"@ab", "c"}}},
        {"NUL parts a LF from a CR", "", {"", 'x', std::string("\n\0\rq", 4), {"@", "q"}}},
        {"quoted blanks", "\"", {"", ' ', "a  \r\n\"  ,b", {"@a  \r\n", "b"}}},
        {"quoted to the end", "\"", {"", ' ', "ab  ", {"@ab  "}}},
        {"quoted with a NUL", "\"", {"", 'q', std::string("\0\",x", 4), {"@", "x"}}},
        {"Ctrl-Z ends the item", "", {"", 'x', "a  \x1a,b", {"@a"}}},
    };
    signupkit::Run run("test");
    for (const auto& c : cases) {
        const std::string& tail = c.edge.tail;
        for (std::size_t split = 0; split <= tail.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", block ends before byte " + std::to_string(split));
            // The head counts towards the block: with head "a" and split 2 the fill is 65536 - 1 -
            // 2 = 65533 bytes.
            std::string fill(block - c.head.size() - split, c.edge.fill);
            write_file("board.inf", c.head + fill + tail);
            auto in = TextReader::open(run, "board.inf");
            Lines got;
            // Offsets before each item and one after the last, so n items give n + 1 places and
            // item i lies between places i and i + 1.
            std::vector<std::uint64_t> places;
            while (!in.end_of_input()) {
                places.push_back(in.offset());
                Joined item;
                in.read_item(item);
                got.push_back(item.text);
            }
            places.push_back(in.offset());
            Lines expected;
            for (const auto& text : c.edge.texts)
                expected.push_back(with_fill(text, fill));
            EXPECT_EQ(got, expected);
            // Each item again from its place, last first; the reader stays at the end.
            for (std::size_t i = got.size(); i-- > 0;) {
                Joined again;
                // Reading again must neither depend on the order of the items nor move the reader,
                // which has already reached its end.
                in.read_item_at(places[i], places[i + 1], again);
                EXPECT_EQ(again.text, got[i]) << i;
                EXPECT_TRUE(in.end_of_input());
            }
        }
    }
}

// The item is longer than one read block.
TEST_F(TextReaderFile, ReadAgainIgnoresWhatCameAfterTheItem) {
    // A long item ended by the end of the file or a Ctrl-Z, then text written after it (over
    // the Ctrl-Z, as an append does): read again, the item is what it was.
    const std::string item(100 * 1024, 'q');
    for (const char* end : {"", "\x1a"}) {
        for (const char* quote : {"", "\""}) {
            SCOPED_TRACE(std::string(quote) + (*end ? "Ctrl-Z" : "end of file"));
            signupkit::Run run("test");
            write_file("board.inf", std::string(quote) + item + end);
            auto in = TextReader::open(run, "board.inf");
            std::uint64_t place = in.offset();
            EXPECT_EQ(in.read_item(), item);
            // The bound for the second read. Without it the unquoted item would run on into the
            // new text up to the line end, and the quoted one would take in "more" before it met a
            // closing quote.
            std::uint64_t after = in.offset();
            // Puts the "m" where the file or the Ctrl-Z had ended the item, while the reader is
            // still open.
            write_file("board.inf", std::string(quote) + item + "more\" text\r\n");
            Joined again;
            in.read_item_at(place, after, again);
            EXPECT_EQ(again.text, item);
            EXPECT_TRUE(in.end_of_input());
        }
    }
}
