/*
 * Builds small boards of record files, runs the signupdump program on them and compares its exit
 * code, standard output and standard error with exact text. Input records are made from the
 * library's own field tables, so the bytes a test places and the fields it expects back follow the
 * same offsets and widths. The plain view and the command-line messages are checked literally,
 * while CSV, JSON and workbook output goes to Python scripts that read it back against the raw
 * file. Each test makes its own board, and checks that need a POSIX shell, a terminal, a pipe
 * signal or root skip themselves on hosts without them.
 */
#include "e2e.h"
#include "host_file.h"
#include "records.h"
#include "stop.h"
#include "test_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace e2e;

namespace {
/// n NULs as the output shows them.
std::string nuls(int n) {
    // Each NUL becomes two characters, a backslash and a zero, so nuls(29) is 58 characters long
    // and stands for a 29-byte field.
    std::string shown;
    for (int i = 0; i < n; ++i)
        shown += "\\0";
    return shown;
}

// The arguments go through unchanged, so a bare name such as "userid.dta" must be one the board
// has written, and a test of a missing file simply leaves it unwritten.
RunResult dump(const Board& board, std::vector<std::string> args) {
    return board.run("signupdump", {.args = args});
}

// A sign-up record with every kind of byte that needs showing; the unused areas (every byte
// outside the named fields) hold '#', so a field read at a wrong offset shows them.
std::string awkward_signup() {
    SignupFields f;
    f.head = "12";
    // The explicit length 14 counts JOHN, the escape byte, "[2J", SMITH and 0xe9. The NUL is added
    // as a one-character string because a literal "\0" would convert to an empty one. With the
    // backslash and the quote the value has 17 bytes, which leaves 12 blanks in the 29-byte field.
    f.user_id = std::string("JOHN\x1b[2JSMITH\xe9", 14) + std::string(1, '\0') + "\\\"";
    f.name_line2 = "John Smith";
    f.address = std::string("1 MAIN ST\r\n", 11);
    f.phone = std::string("555-0100\x1a", 9);
    f.birthday = "01/02/60";
    f.answers[1] = "first";
    // 78 letters and one control byte fill the 79-byte answer exactly, so the last byte of the
    // field is tested with no padding behind it.
    f.answers[10] = std::string(78, 'z') + "\x7f";
    // The record is built twice: once in the normal way, and once as a string of '#' of the same
    // size that receives the named fields. The expected output holds no '#', so one read outside a
    // field fails the comparison.
    std::string record = signup_record(f), unused(record.size(), '#');
    for (const signupkit::RecordField& field : signupkit::signup_fields)
        unused.replace(field.offset, field.width, record, field.offset, field.width);
    // This field is turned from padding into NULs to show that an empty field of NULs is told
    // apart from one of blanks. The replacement has the field's own width, so the later fields
    // keep their offsets.
    const auto& line2 = signupkit::field_named(signupkit::signup_fields, "address_line2");
    unused.replace(line2.offset, line2.width, line2.width, '\0');
    return unused;
}
} // namespace

TEST(SignupDump, SignupRecordFieldByField) {
    Board board;
    board.write("BBSSUP.TXT", awkward_signup());
    RunResult run = dump(board, {"BBSSUP.TXT"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Blanks are part of the expected text: the plain view shows fields at full width, so "12"
    // comes out with seven blanks in the 9-byte record_head.
    EXPECT_EQ(
        run.out, "BBSSUP.TXT: sign-up file, 1018-byte records\n"
                 "record 1\n"
                 "  record_head    \"12       \"\n"
                 "  user_id        \"JOHN\\x1b[2JSMITH\\xe9\\0\\\\\\\"            \"\n"
                 "  name_line2     \"John Smith                   \"\n"
                 "  address        \"1 MAIN ST\\x0d\\x0a                  \"\n"
                 "  address_line2  \"" +
                     nuls(29) +
                     "\"\n"
                     "  phone          \"555-0100\\x1a      \"\n"
                     "  birthday       \"01/02/60\"\n"
                     "  answer[1]      \"first" +
                     std::string(74, ' ') + "\"\n" +
                     [&] {
                         // Answers 2 to 9 were never set and are expected as 79 blanks each;
                         // "first" above takes 5 bytes and 74 blanks for the same width.
                         std::string lines;
                         for (int q = 2; q <= 9; ++q)
                             lines += "  answer[" + std::to_string(q) + "]      \"" +
                                      std::string(79, ' ') + "\"\n";
                         return lines;
                     }() +
                     "  answer[10]     \"" + std::string(78, 'z') +
                     "\\x7f\"\n"
                     "1 record\n");
}

TEST(SignupDump, IndexRecordsAndAShortLastRecord) {
    Board board;
    std::string file =
        index_record("SMITH\tJOHN", "", "01/02/60", "\xff\x80 ST", "", "555-0100  ", "0100") +
        index_record("SECOND", "LINE 2", "", "", "", "", "");
    // Record 2 starts at byte 143 and its name is 29 bytes wide, so this is the last byte of that
    // name. The view must show the NUL there instead of dropping it like padding.
    file[143 + 28] = '\0';
    // The name takes 29 of the 41 bytes, which leaves 12 for name_line2: 11 blanks and the 0x01.
    // The other 17 bytes of that field lie past the end, and the fields after it are missing
    // whole, hence the two different notes in the expected output.
    file +=
        "SHORT NAME" + std::string(30, ' ') + "\x01"; // 41 bytes: name whole, name_line2 in part
    board.write("userid.dta", file);
    RunResult run = dump(board, {"userid.dta"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "userid.dta: index file, 143-byte records\n"
                       "record 1\n"
                       "  name           \"SMITH\\x09JOHN                   \"\n"
                       "  name_line2     \"                             \"\n"
                       "  birthday       \"01/02/60\"\n"
                       "  address        \"\\xff\\x80 ST                        \"\n"
                       "  address_line2  \"                             \"\n"
                       "  phone          \"555-0100       \"\n"
                       "  phone4         \"0100\"\n"
                       "record 2\n"
                       "  name           \"SECOND                      \\0\"\n"
                       "  name_line2     \"LINE 2                       \"\n"
                       "  birthday       \"        \"\n"
                       "  address        \"                             \"\n"
                       "  address_line2  \"                             \"\n"
                       "  phone          \"               \"\n"
                       "  phone4         \"    \"\n"
                       "record 3: short, 41 of 143 bytes (the missing bytes are shown as \\0)\n"
                       "  name           \"SHORT NAME                   \"\n"
                       "  name_line2     \"           \\x01" +
                           nuls(17) +
                           "\"  [last 17 bytes past the end]\n"
                           "  birthday       \"" +
                           nuls(8) +
                           "\"  [past the end]\n"
                           "  address        \"" +
                           nuls(29) +
                           "\"  [past the end]\n"
                           "  address_line2  \"" +
                           nuls(29) +
                           "\"  [past the end]\n"
                           "  phone          \"" +
                           nuls(15) +
                           "\"  [past the end]\n"
                           "  phone4         \"\\0\\0\\0\\0\"  [past the end]\n"
                           "3 records, the last one short\n");
}

namespace {
/// Bytes no board should hold but any may: every byte value, quotes, commas, line ends,
/// escapes, NULs inside and at the end, in fields of records of `length` bytes; a short
/// last record of `tail` bytes.
std::string hostile_records(std::size_t length, std::span<const signupkit::RecordField> fields,
                            std::size_t tail) {
    // Three full records come out of this: one that steps through byte values, one with a chosen
    // value in each field, and one of pseudo-random bytes. They are followed by the start of the
    // first one as the short record.
    std::string cycle(length, ' '), mixed(length, ' '), noise(length, ' ');
    // 7 and 256 have no common factor, so 256 bytes in a row hold each value once. A 1018-byte
    // record therefore has them all, and a 143-byte one has 143 different values.
    for (std::size_t i = 0; i < length; ++i)
        cycle[i] = static_cast<char>(i * 7 % 256);
    // Values with a NUL inside go through bytes(), since a string made from a plain literal would
    // end at the first NUL.
    const std::string values[] = {
        "\"quoted\", with a comma",
        bytes("line\r\nbreak\rCR\nLF"),
        bytes("tab\there \x1b[2J\x1b]0;title\x07 \x7f"),
        bytes("a\0b \0 \0"),
        "\x80\x9a\xe9\xb0\xdb\xfe\xff",
        bytes("\0\0\0\0\0\0\0\0"),
        "\\ \"\" ,,",
        "   leading blanks",
        std::string(1, '\x1a'),
    };
    // The values are dealt out in turn and start again when there are more fields than values.
    // Each must be padded to exactly the field's width, or the replacement would change the
    // record's length and shift the fields behind it.
    std::size_t next = 0;
    for (const signupkit::RecordField& f : fields)
        mixed.replace(f.offset, f.width, pad(values[next++ % std::size(values)], f.width));
    // A fixed seed gives the same noise in each run, so a failure can be repeated. The unsigned
    // state wraps at 32 bits by definition, and the byte is taken from bit 16 up because the
    // lowest bits of such a generator repeat after a few steps.
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    // The tail must be shorter than a record to give a short one: 500 of 1018 bytes makes a file
    // of 3554 bytes, and 41 of 143 makes one of 470.
    return cycle + mixed + noise + cycle.substr(0, tail);
}
} // namespace

// The CSV and JSON views, read back by Python's csv and json modules, give every record's
// fields decoded from code page 437 without their trailing blanks and NULs, and say which
// record is short.
TEST(SignupDump, CsvAndJsonReadBackAsTheRecords) {
    if (!test_host::has_posix_shell())
        GTEST_SKIP() << "the read-back runs python3 through a POSIX shell, which Wine has not";
    Board board;
    // The source folder is joined on as an adjacent literal, so the macro must expand to a quoted
    // string. The script has to succeed first, because two of the cases below read files from
    // hostsys that this test does not write itself.
    std::string make_sample = "python3 '" SIGNUPKIT_SOURCE_DIR "/examples/sample_board.py' '" +
                              board.drive.string() + "'";
    ASSERT_EQ(std::system(make_sample.c_str()), 0);
    board.write("hostile.txt", hostile_records(1018, signupkit::signup_fields, 500));
    board.write("hostile.dta", hostile_records(143, signupkit::index_fields, 41));
    // The paths are full ones because the same string goes both to signupdump and to a script
    // started from the test's own folder.
    struct Case {
        std::filesystem::path file;
        std::size_t length;
        std::span<const signupkit::RecordField> fields;
    } cases[] = {
        {board.hostsys / "BBSSUP.TXT", 1018, signupkit::signup_fields},
        {board.hostsys / "userid.dup", 143, signupkit::index_fields},
        {board.at("hostile.txt"), 1018, signupkit::signup_fields},
        {board.at("hostile.dta"), 143, signupkit::index_fields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // The field table is handed to the script as text, one name:offset:width for each field.
        // For an index file it begins "name:0:29,name_line2:29:29".
        std::string fields;
        for (const signupkit::RecordField& f : c.fields)
            fields += std::string(fields.empty() ? "" : ",") + std::string(f.name) + ":" +
                      std::to_string(f.offset) + ":" + std::to_string(f.width);
        for (const char* format : {"--csv", "--json"}) {
            RunResult run = dump(board, {format, c.file.string()});
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err, "");
            // The option is part of the file name, giving "out--csv" and "out--json". The check
            // after the loop names both files, so both formats must have run by then.
            board.write(std::string("out") + format, run.out);
        }
        std::string check = "python3 '" SIGNUPKIT_SOURCE_DIR "/tests/dump_readback.py' '" +
                            c.file.string() + "' " + std::to_string(c.length) + " '" + fields +
                            "' '" + board.at("out--csv").string() + "' '" +
                            board.at("out--json").string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
}

// The workbook, read back by openpyxl: every field a text cell equal to the record's field
// decoded, a formula-like name and leading zeros kept as typed, control bytes and text that
// reads as the format's own escapes coming back as they were.
TEST(SignupDump, WorkbookReadsBackAsTheRecords) {
    if (!test_host::has_posix_shell())
        GTEST_SKIP() << "the read-back runs python3 through a POSIX shell, which Wine has not "
                        "(tests/zip_test.py reads back the Windows build's workbook)";
    Board board;
    board.write("hostile.txt", hostile_records(1018, signupkit::signup_fields, 500));
    // These values are ones a spreadsheet could take for something else: formulas, a negative
    // number, digits with leading zeros. "_x0041_" is how the workbook format escapes the letter
    // A, so it must itself be escaped to come back as seven characters; the two spellings beside
    // it only resemble an escape.
    board.write(
        "plain.dta",
        index_record("=1+2", "_x0041_ _X0041_ _x00", "01/02/60", "@SUM(A1)", "-3", "0143", "0000") +
            index_record(bytes("A\0B\rC\nD\tE\x01"), "\x80\x9a\xe9", "", "", "", "", ""));
    struct Case {
        const char* file;
        std::size_t length;
        std::span<const signupkit::RecordField> fields;
    } cases[] = {
        {"hostile.txt", 1018, signupkit::signup_fields},
        {"plain.dta", 143, signupkit::index_fields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The workbook goes to the named file, so standard output must stay empty. Both cases
        // write to the same out.xlsx, and the second must replace the first case's workbook for
        // its read-back to match.
        RunResult run = dump(board, {"--xlsx", board.at("out.xlsx").string(), c.file});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        std::string fields;
        for (const signupkit::RecordField& f : c.fields)
            fields += std::string(fields.empty() ? "" : ",") + std::string(f.name) + ":" +
                      std::to_string(f.offset) + ":" + std::to_string(f.width);
        // The script gets the input's full path, whereas signupdump was given the bare name inside
        // the board.
        std::string check = SIGNUPKIT_DEBIAN_PYTHON " '" SIGNUPKIT_SOURCE_DIR
                                                    "/tests/xlsx_readback.py' '" +
                            board.at(c.file).string() + "' " + std::to_string(c.length) + " '" +
                            fields + "' '" + board.at("out.xlsx").string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
    // A stopped run leaves no workbook; one that cannot be written says so.
    RunResult missing = dump(board, {"--xlsx", board.at("none.xlsx").string(), "nothing.dta"});
    EXPECT_EQ(missing.exit_code, 66) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(board.at("none.xlsx")));
    RunResult unwritable =
        dump(board, {"--xlsx", board.at("no/such/folder/out.xlsx").string(), "plain.dta"});
    EXPECT_NE(unwritable.exit_code, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message. What follows the path is the host's own wording and is left open, except
    // that the message must be a single line.
    EXPECT_EQ(unwritable.err.rfind(
                  "signupdump: " + board.at("no/such/folder/out.xlsx").string() + ": ", 0),
              0u)
        << unwritable.err;
    EXPECT_EQ(std::count(unwritable.err.begin(), unwritable.err.end(), '\n'), 1) << unwritable.err;
}

TEST(SignupDump, CsvAndJsonOfOneRecordAndOnATerminal) {
    Board board;
    board.write("userid.dta", index_record("ONE", "", "", "", "", "", "") +
                                  index_record("TWO, \"2\"", "\x1b[2J", "", "", "", "", ""));
    // These checks on plain output come before the terminal check, so they still count on a host
    // where the rest is skipped.
    RunResult csv = dump(board, {"--csv", "--record", "2", "userid.dta"});
    EXPECT_EQ(csv.exit_code, 0) << csv.err;
    // The record keeps its number in the file, 2, although it is the only one shown. The name is
    // quoted for its comma and its quotes are doubled, while the escape byte passes through raw
    // because the output is not a terminal.
    EXPECT_EQ(csv.out,
              "record,name,name_line2,birthday,address,address_line2,phone,phone4,short\r\n"
              "2,\"TWO, \"\"2\"\"\",\x1b[2J,,,,,,false\r\n");
    // Options may follow the file name, and the number may be joined with '='. The result is a
    // bare object on one line, with no array around it.
    RunResult json = dump(board, {"userid.dta", "--json", "--record=1"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(
        json.out,
        "{\"record\":1,\"name\":\"ONE\",\"name_line2\":\"\",\"birthday\":\"\",\"address\":\"\","
        "\"address_line2\":\"\",\"phone\":\"\",\"phone4\":\"\",\"short\":false}\n");
    // On a terminal a control character would act: CSV shows it as '?'; JSON escapes it anyway.
    if (!test_host::has_pseudo_terminal())
        GTEST_SKIP() << "no terminal to give the program: a console cannot be made and read back "
                        "under Wine";
    RunResult tty = board.run("signupdump", {.args = {"--csv", "userid.dta"}, .stdout_tty = true});
    EXPECT_EQ(tty.exit_code, 0) << tty.err;
    EXPECT_EQ(tty.out.find('\x1b'), std::string::npos);
    // Only the escape byte is replaced, one '?' for one byte, and the harmless "[2J" stays. A
    // piece of the output is searched for because a terminal may change the line ends on the way.
    EXPECT_NE(tty.out.find("2,\"TWO, \"\"2\"\"\",?[2J,"), std::string::npos) << tty.out;
    tty = board.run("signupdump", {.args = {"--json", "userid.dta"}, .stdout_tty = true});
    EXPECT_NE(tty.out.find("\"name_line2\":\"\\u001b[2J\""), std::string::npos) << tty.out;
}

TEST(SignupDump, KindFromOptionOrName) {
    // The cases fix the rule: an extension of .dta or .dup in any mix of case means an index file,
    // and other names mean a sign-up file. A name that is just "dta" has no extension and counts
    // as sign-up. An explicit option wins over the name, before or after it, and "--" lets a file
    // name begin with a dash.
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{"userid.dta"}, "userid.dta: index file, 143-byte records"},
        {{"USERID.DUP"}, "USERID.DUP: index file, 143-byte records"},
        {{"sub/old.Dta"}, "sub/old.Dta: index file, 143-byte records"},
        {{"bbssup.txt"}, "bbssup.txt: sign-up file, 1018-byte records"},
        {{"dta"}, "dta: sign-up file, 1018-byte records"},
        {{"--index", "bbssup.txt"}, "bbssup.txt: index file, 143-byte records"},
        {{"userid.dta", "--signup"}, "userid.dta: sign-up file, 1018-byte records"},
        {{"--", "-odd.dup"}, "-odd.dup: index file, 143-byte records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Board board;
        for (const char* name :
             {"userid.dta", "USERID.DUP", "sub/old.Dta", "bbssup.txt", "dta", "-odd.dup"})
            board.write(name, std::string(1018, 'A'));
        // All the files hold the same 1018 letters, so the content gives no hint of the kind. Read
        // as an index file that is 7 whole records and 17 bytes over, which does not matter here
        // since only the heading is compared.
        RunResult run = dump(board, c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line);
    }
}

TEST(SignupDump, NamesOutsideAscii) {
    // The argument reaches the program as UTF-8 on every host: on Windows a name that the
    // ANSI code page cannot hold (the Cyrillic letter) must still be found.
    Board board;
    board.write(std::filesystem::path(u8"s\u00fcb dir/\u0416 \u00e9.dta"),
                index_record("ONE", "", "", "", "", "", ""));
    // The literal is split after \xbc because the next letter, b, is also a hex digit and would be
    // read as part of the escape.
    RunResult run = dump(board, {"s\xc3\xbc"
                                 "b dir/\xd0\x96 \xc3\xa9.dta"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The heading shows each byte of the name outside ASCII as an escape, so the two bytes of one
    // letter appear as two escapes. The error message further down repeats the argument's bytes
    // unchanged.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "s\\xc3\\xbcb dir/\\xd0\\x96 \\xc3\\xa9.dta: index file, 143-byte records");
    run = dump(board, {"--\xd0\x96", "a"});
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.err, "signupdump: --\xd0\x96: unknown option (try --help)\n");
}

TEST(SignupDump, EndsQuietlyWhenItsReaderGoes) {
    // `signupdump FILE | less`, then q: the program ends at once and says nothing, as cat does
    // (exit 141, the shell's number for the broken-pipe signal), though every program ignores
    // that signal so that a failed write is reported.
    if (!test_host::has_broken_pipe_signal() || !test_host::has_posix_shell())
        GTEST_SKIP() << "no pipe to close under the program on this host";
    Board board;
    board.write("userid.dta", index_record("ONE", "", "", "", "", "", ""));
    // Nobody reads this pipe. The expected 141 is 128 plus 13, the number of the broken-pipe
    // signal.
    RunResult run = board.run("signupdump", {.args = {"userid.dta"}, .stdout_unread_pipe = true});
    EXPECT_EQ(run.exit_code, 141);
    EXPECT_EQ(run.err, "");
    // A reader that takes one byte and goes, with far more output than a pipe holds.
    std::string records;
    // 2000 records of 143 bytes are 286,000 bytes of input, and the views add labels or separators
    // to that, so the program is still writing when the reader leaves.
    for (int i = 0; i < 2000; ++i)
        records += index_record("APPLICANT " + std::to_string(i), "", "", "", "", "", "");
    board.write("big.dta", records);
    for (const char* format : {"", "--csv", "--json"}) {
        SCOPED_TRACE(format);
        // An empty format leaves two blanks in the command, which the shell treats as one, so that
        // round tests the plain view.
        std::string command = "'" + program_path("signupdump").string() + "' " + format + " '" +
                              board.at("big.dta").string() + "' 2>'" + board.at("err").string() +
                              "' | head -c 1 >/dev/null";
        // The shell reports the status of the last command of a pipeline, here head, so this zero
        // says nothing about signupdump. Its silence is checked through the file that took its
        // standard error.
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(board.read("err"), "");
    }
}

TEST(SignupDump, OneRecord) {
    Board board;
    std::string file;
    for (const char* name : {"ONE", "TWO", "THREE"})
        file += index_record(name, "", "", "", "", "", "");
    // Four bytes without padding make a short fourth record, which counts as a record both for
    // --record 4 and in the "holds 4 records" message.
    file += "FOUR";
    board.write("userid.dta", file);
    struct Case {
        std::vector<std::string> args;
        const char* first_field; // empty: no such record
    } cases[] = {
        {{"--record", "2", "userid.dta"}, "record 2\n  name           \"TWO "},
        {{"userid.dta", "--record=003"}, "record 3\n  name           \"THREE "},
        {{"--record", "4", "userid.dta"}, "record 4: short, 4 of 143 bytes"},
        {{"--record", "5", "userid.dta"}, ""},
        {{"--record", "18446744073709551615", "userid.dta"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult run = dump(board, c.args);
        // In the cases with no such record the number is a separate argument, so args[1] is also
        // the text the message repeats. The largest 64-bit value, 18446744073709551615, is a valid
        // number that no record has and ends with 65; one more is refused as a bad command line in
        // BadCommandLines.
        if (*c.first_field == '\0') {
            EXPECT_EQ(run.exit_code, 65);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "signupdump: userid.dta: no record " + c.args[1] +
                                   "; the file holds 4 records\n");
            continue;
        }
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string heading = "userid.dta: index file, 143-byte records\n";
        EXPECT_EQ(run.out.substr(0, heading.size()), heading);
        EXPECT_EQ(run.out.substr(heading.size(), std::string_view(c.first_field).size()),
                  c.first_field);
        // Nine lines are the heading, the record's own line and its seven fields. The short record
        // 4 gives the same count, since its missing fields are still listed.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << "one record, no summary";
    }
}

TEST(SignupDump, BadCommandLines) {
    // Each err is the part between the program's name and the "(try --help)" hint. Where two
    // options exclude each other, the later one on the command line is named. After --record the
    // next argument is taken as its value even if it starts with a dash, so "-1" is a bad number
    // and not an unknown option.
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{}, "FILE: missing; name the file to show"},
        {{"--index"}, "FILE: missing; name the file to show"},
        {{"a", "b"}, "b: a second file; give one"},
        {{"--frob", "a"}, "--frob: unknown option"},
        {{"-r", "1", "a"}, "-r: unknown option"},
        {{"--signup", "--index", "a"}, "--index: --signup and --index exclude each other"},
        {{"--json", "a", "--csv"}, "--csv: --csv, --json and --xlsx exclude each other"},
        {{"--xlsx", "o.xlsx", "--csv", "a"}, "--csv: --csv, --json and --xlsx exclude each other"},
        {{"a", "--xlsx"}, "--xlsx: needs a file name"},
        {{"--xlsx=", "a"}, "--xlsx: needs a file name"},
        {{"--csv=yes", "a"}, "--csv=yes: unknown option"},
        {{"a", "--record"}, "--record: needs a record number"},
        {{"--record", "0", "a"},
         "--record: '0' is not a record number (a whole number of 1 or more)"},
        {{"--record", "-1", "a"},
         "--record: '-1' is not a record number (a whole number of 1 or more)"},
        {{"--record=", "a"}, "--record: '' is not a record number (a whole number of 1 or more)"},
        {{"--record", "2x", "a"},
         "--record: '2x' is not a record number (a whole number of 1 or more)"},
        {{"--record", "18446744073709551616", "a"},
         "--record: '18446744073709551616' is not a record number (a whole number of 1 or more)"},
        {{"--help", "a"}, "--help: takes no other arguments"},
        {{"a", "--version"}, "--version: takes no other arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Board board;
        // The file exists, so the refusal comes from the command line and not from a missing file.
        board.write("a", "x");
        RunResult run = dump(board, c.args);
        EXPECT_EQ(run.exit_code, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("signupdump: ") + c.err + " (try --help)\n");
    }
}

TEST(SignupDump, OnlyReads) {
    Board board;
    namespace fs = std::filesystem;
    // The stop and the system's text for a failure, as this host reports it.
    auto stop_line = [](const std::string& file, test_host::Failure failure) {
        // The expected line is put together by the same library functions that classify and word
        // host errors, which lets it fit each host's codes and texts. A wrong wording there would
        // change both sides alike, so the tests below also look for "File not found" and
        // "Path/File access error" as fixed text.
        int code = test_host::error_code(failure);
        return "signupdump: " + file + ": " +
               std::string(signupkit::stop_message(signupkit::stop_kind_for_host_error(code))) +
               " (" + signupkit::host_error_text(code) + ")\n";
    };
    {
        RunResult run = dump(board, {"userid.dta"});
        EXPECT_EQ(run.exit_code, 66);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, stop_line("userid.dta", test_host::Failure::NoSuchFile));
        EXPECT_NE(run.err.find(": File not found ("), std::string::npos);
        EXPECT_FALSE(board.exists("userid.dta")) << "a missing file must not be created";
    }
    {
        // A directory with an index file's name must end as an access error with 74, not as a
        // missing file or an empty one.
        fs::create_directory(board.at("dir.dta"));
        RunResult run = dump(board, {"dir.dta"});
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, stop_line("dir.dta", test_host::Failure::IsADirectory));
        EXPECT_NE(run.err.find(": Path/File access error ("), std::string::npos);
    }
    {
        // A missing folder ends with 66 like a missing file, though its host error is looked up
        // separately.
        RunResult run = dump(board, {"nodir/userid.dta"});
        EXPECT_EQ(run.exit_code, 66);
        EXPECT_EQ(run.err, stop_line("nodir/userid.dta", test_host::Failure::NoSuchDirectory));
    }
}

TEST(SignupDump, OpensForReadingOnly) {
    // Root passes over file modes, so the modes mean something only when the program runs as
    // another user; 0 means there is none to switch to.
    unsigned uid = unprivileged_uid();
    if (uid == 0)
        GTEST_SKIP() << "not root: cannot drop to another user to test file modes";
    namespace fs = std::filesystem;
    Board board;
    {
        // A file the user may read but not write is shown: it is opened for reading only.
        std::string record = index_record("READ ONLY", "", "", "", "", "", "");
        board.write("userid.dta", record);
        // This replaces the whole mode with 0404: the other user reads through the bits for
        // others, and nobody is given write permission. Opening the file for writing as well would
        // fail for that user.
        fs::permissions(board.at("userid.dta"), fs::perms::owner_read | fs::perms::others_read);
        RunResult run = board.run("signupdump", {.args = {"userid.dta"}, .drop_to_uid = uid});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read("userid.dta"), record);

        board.write("secret.dta", record);
        // Mode 0600 leaves the other user no access at all, so the same run must now end with 77
        // and show nothing.
        fs::permissions(board.at("secret.dta"), fs::perms::owner_read | fs::perms::owner_write);
        run = board.run("signupdump", {.args = {"secret.dta"}, .drop_to_uid = uid});
        EXPECT_EQ(run.exit_code, 77);
        EXPECT_EQ(run.out, "");
        // The text appears twice because the first is the program's name for the stop and the one
        // in brackets is the system's, the same layout that stop_line builds in OnlyReads.
        EXPECT_EQ(run.err, "signupdump: secret.dta: Permission denied (Permission denied)\n");
    }
}
