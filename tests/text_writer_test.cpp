/*
 * Checks byte for byte what a TextWriter leaves in a file, and the text date_text makes of a date.
 * The writer tests share one path: open a writer on a Run, write, close, then look at the file or
 * at the Stop that was thrown. The close comes before the reading, since text may reach the file
 * only then.
 */
#include "date_text.h"
#include "scratch_dir.h"
#include "stop.h"
#include "test_host.h"
#include "text_writer.h"
#include "watchdog.h"

#include <functional>

using namespace signupkit;

using TextWriterTest = ScratchDir;

namespace {
// Runs `write` on out.txt and returns the file's bytes. The inner block ends the writer before the
// file is read back, while the Run, declared outside it, outlives the writer.
std::string written(const std::function<void(TextWriter&)>& write) {
    signupkit::Run run("test");
    {
        auto out = TextWriter::open(run, "out.txt", TextMode::Write);
        write(out);
        out.close();
    }
    return ScratchDir::read_file("out.txt");
}
} // namespace

// Zones start at multiples of 14, and a writer already at one goes on to the next: 14 characters
// get 14 blanks, 29 get 13. Tabs count from 1, so tab(5) on a new line writes 4 blanks; when the
// line is already past the target, a CR LF comes first.
TEST_F(TextWriterTest, ZonesTabsAndColumns) {
    struct Case {
        const char* name;
        std::function<void(TextWriter&)> write;
        std::string expected;
    } cases[] = {
        {"answer heading",
         [](TextWriter& w) {
             // 6 characters, then zones to columns 14, 28 and 42: 42 - 6 = 36 blanks. The empty
             // texts move nothing.
             w.text("UserID")
                 .zone()
                 .text("")
                 .zone()
                 .text("")
                 .zone()
                 .text("Question Answer:")
                 .line_end();
         },
         "UserID" + std::string(36, ' ') + "Question Answer:\r\n"},
        {"29 characters then zone",
         [](TextWriter& w) { w.text(std::string(29, 'x')).zone().text("A"); },
         std::string(29, 'x') + std::string(13, ' ') + "A"},
        {"28 characters then zone",
         [](TextWriter& w) { w.text(std::string(28, 'x')).zone().text("A"); },
         std::string(28, 'x') + std::string(14, ' ') + "A"},
        {"14 characters then zone",
         [](TextWriter& w) { w.text(std::string(14, 'x')).zone().text("A"); },
         std::string(14, 'x') + std::string(14, ' ') + "A"},
        {"control bytes are not counted",
         [](TextWriter& w) { w.text(std::string("ab\0\t\x1b", 5)).zone().text("A"); },
         std::string("ab\0\t\x1b", 5) + std::string(12, ' ') + "A"},
        {"high bytes are counted", [](TextWriter& w) { w.text("\xe9\xff").zone(); },
         "\xe9\xff" + std::string(12, ' ')},
        {"tab 5 at 0", [](TextWriter& w) { w.tab(5).text("x"); }, "    x"},
        {"tab 5 at 4", [](TextWriter& w) { w.text("abcd").tab(5).text("x"); }, "abcdx"},
        {"tab 5 at 10", [](TextWriter& w) { w.text("0123456789").tab(5).text("x"); },
         "0123456789\r\n    x"},
        {"tab 0 counts as 1", [](TextWriter& w) { w.text("ab").tab(0).text("x"); }, "ab\r\nx"},
        {"tab 256 is column 1", [](TextWriter& w) { w.tab(256).text("x"); }, "x"},
        {"tab 20 at 0", [](TextWriter& w) { w.tab(20).text("x"); }, std::string(19, ' ') + "x"},
        {"line of 300 written whole",
         [](TextWriter& w) { w.text(std::string(300, 'y')).line_end(); },
         std::string(300, 'y') + "\r\n"},
        // 260 characters: the 8-bit column is 4, so the zone writes 10 blanks.
        {"column wraps after 255",
         [](TextWriter& w) { w.text(std::string(260, 'z')).zone().text("A"); },
         std::string(260, 'z') + std::string(10, ' ') + "A"},
        {"carriage return resets the column", [](TextWriter& w) { w.text("abc\rd").zone(); },
         "abc\rd" + std::string(13, ' ')},
        {"line feed alone keeps it", [](TextWriter& w) { w.text("abc\nd").zone(); },
         "abc\nd" + std::string(10, ' ')},
        {"number item", [](TextWriter& w) { w.text("P:").number(1.5f).text("|"); }, "P: 1.5 |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.write), c.expected);
    }
}

// The new 6 bytes are shorter than the old 26, so a tail left behind would show. A writer that
// writes nothing still empties the file.
TEST_F(TextWriterTest, WriteReplacesOldContent) {
    write_file("out.txt", "old content that is long\r\n");
    EXPECT_EQ(written([](TextWriter& w) { w.text("a").line_end().text("b").line_end(); }),
              "a\r\nb\r\n");
    EXPECT_EQ(written([](TextWriter&) {}), "");
}

// An append goes to the end of the file unless a Ctrl-Z marks an earlier one. The mark is the
// first Ctrl-Z in the last 128 bytes that no line feed follows; the file is cut there. With 10 + 1
// + 127 bytes the Ctrl-Z is just inside that window and counts; with 1 + 1 + 128 it is just
// outside and stays as data.
TEST_F(TextWriterTest, AppendRules) {
    signupkit::Run run("test");
    struct Case {
        const char* name;
        std::string before;
        std::string added;
        std::string after;
    } cases[] = {
        {"missing file is created", "<none>", "new\r\n", "new\r\n"},
        {"no Ctrl-Z: after the last byte", "old", "new", "oldnew"},
        {"last byte Ctrl-Z is replaced", "old\x1a", "new", "oldnew"},
        {"first Ctrl-Z of the window",
         "ab\x1a"
         "cd\x1a"
         "ef",
         "N", "abN"},
        {"stale bytes past the marker are cut", "ab\x1axyz", "N", "abN"},
        {"longer text runs past the old end", "ab\x1axy", "NEWTEXT", "abNEWTEXT"},
        {"Ctrl-Z before the last 128 bytes is kept", "a\x1a" + std::string(128, 'b'), "N",
         "a\x1a" + std::string(128, 'b') + "N"},
        {"Ctrl-Z first of the last 128", std::string(10, 'a') + "\x1a" + std::string(127, 'b'), "N",
         std::string(10, 'a') + "N"},
        {"nothing written leaves the file", "ab\x1axyz", "", "ab\x1axyz"},
        // A Ctrl-Z that a line feed follows is text a program wrote: kept.
        {"Ctrl-Z inside a written line is data",
         "id\x1a"
         "9\r\n",
         "N",
         "id\x1a"
         "9\r\nN"},
        {"Ctrl-Z before whole lines is data", "ab\x1a\r\nstale\r\n", "N", "ab\x1a\r\nstale\r\nN"},
        {"Ctrl-Z after the last line feed marks",
         std::string("a\x1a"
                     "b\r\nlast\x1a\x1a\0pad",
                     15),
         "N",
         "a\x1a"
         "b\r\nlastN"},
        {"a lone line feed counts too", "a\x1a\nb", "N", "a\x1a\nbN"},
        {"continues at column 0", "abc", "", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one name, so what the last row left has to go; a file that is not there
        // is no error for remove.
        std::filesystem::remove("log.txt");
        if (c.before != "<none>")
            write_file("log.txt", c.before);
        {
            auto out = TextWriter::open(run, "log.txt", TextMode::Append);
            out.text(c.added);
            out.close();
        }
        EXPECT_EQ(read_file("log.txt"), c.after);
    }
}

// The column counts from the append, not from the 11 characters already on the line: "ab" is at 2,
// so the zone writes 12 blanks. Counted from 11 it would be at 13 and write 1.
TEST_F(TextWriterTest, AppendStartsAtColumnZero) {
    signupkit::Run run("test");
    write_file("log.txt", "no line end");
    {
        auto out = TextWriter::open(run, "log.txt", TextMode::Append);
        out.text("ab").zone().text("c");
        out.close();
    }
    EXPECT_EQ(read_file("log.txt"), "no line endab" + std::string(12, ' ') + "c");
}

// The second open uses another name for the same file, in another letter case, so comparing names
// could not find the clash. It asks for Write, so the content kept at the end shows that the
// refusal comes before the file is emptied.
TEST_F(TextWriterTest, SameFileTwiceIsAlreadyOpen) {
    Watchdog watchdog(20); // a second open let through would wait for the first's lock
    signupkit::Run run("test");
    write_file("a.rpt", "keep me");
    test_host::make_second_name("a.rpt", "b.rpt");
    auto first = TextWriter::open(run, "a.rpt", TextMode::Append);
    try {
        auto second = TextWriter::open(run, "B.RPT", TextMode::Write);
        FAIL() << "opened twice";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::FileAlreadyOpen);
        EXPECT_EQ(stop.name, "B.RPT");
    }
    first.close();
    EXPECT_EQ(read_file("a.rpt"), "keep me");
}

TEST_F(TextWriterTest, DiskFullStops) {
    signupkit::Run run("test");
    auto [hook, hook_value] = test_host::make_full_disk_file("full.rpt");
    set_test_env(hook, hook_value);
    auto out = TextWriter::open(run, "full.rpt", TextMode::Write);
    // Stands outside the try: this small write must succeed, and the full disk is to show at the
    // close.
    out.text("x").line_end();
    try {
        out.close();
        FAIL() << "no stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::DiskFull);
        EXPECT_EQ(stop_message(stop.kind), "Disk full");
    }
}

// 5000 lines of 101 bytes, 505,000 in all, so that text lost or doubled between writes would show.
TEST_F(TextWriterTest, LargeOutputReachesTheFileWhole) {
    signupkit::Run run("test");
    std::string line(99, 'q');
    {
        auto out = TextWriter::open(run, "big.txt", TextMode::Write);
        for (int i = 0; i < 5000; ++i)
            out.text(line).line_end();
        out.close();
    }
    std::string expected;
    for (int i = 0; i < 5000; ++i)
        expected += line + "\r\n";
    EXPECT_EQ(read_file("big.txt"), expected);
}

TEST(DateText, MonthDayYearFromTheDateSource) {
    struct Case {
        CivilDate date;
        const char* text;
    } cases[] = {
        {{2026, 3, 9}, "03-09-2026"},
        {{2026, 12, 23}, "12-23-2026"},
        {{1999, 1, 31}, "01-31-1999"},
    };
    for (const auto& c : cases) {
        set_date_source([&c] { return c.date; });
        EXPECT_EQ(date_text(), c.text);
    }
    // The last source refers to an element of `cases`, which ends with this test, so it must not
    // stay installed.
    set_date_source({});
}
