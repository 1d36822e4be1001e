// welcomer and passnotice end to end, and the password draw.

#include "e2e.h"
#include "number_reference.h"
#include "number_text.h"
#include "password.h"
#include "records.h"
#include "stop.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The four items of board.inf, one to a line. lighthouse holds the same four as the programs
// should read them, so the two must agree.
const std::string board_inf =
    "THE LIGHTHOUSE BBS\r\n1402 HARBOR VIEW DRIVE\r\nSPRINGFIELD IL 62704\r\n"
    "JIM HOLLAND  SYSOP\r\n";

// line2 and line3 follow the name in the letterhead; signature is the last text line of the
// letter.
struct Board4 {
    std::string name, line2, line3, signature;
};
const Board4 lighthouse{"THE LIGHTHOUSE BBS", "1402 HARBOR VIEW DRIVE", "SPRINGFIELD IL 62704",
                        "JIM HOLLAND  SYSOP"};

/// The four 29-byte fields of the mailing block, as stored.
struct Mailing {
    std::string user_id, name_line2, address, address_line2;
};

// Takes the fields out of the stored record rather than out of SignupFields, so padding, NULs and
// control bytes come through as the programs see them.
Mailing mailing_of(const std::string& record) {
    return {signup_field(record, "user_id"), signup_field(record, "name_line2"),
            signup_field(record, "address"), signup_field(record, "address_line2")};
}
Mailing mailing_of(int applicant_number) {
    return mailing_of(signup_record(applicant(applicant_number)));
}

/// One letter, line by line from its layout: blank lines are one blank, text lines are
/// indented by four blanks. `block` is the password block, already in bytes.
std::string expected_letter(const Board4& b, const Mailing& m, const std::vector<std::string>& body,
                            const std::string& block = "") {
    // A blank line of the layout holds one blank, but an empty line of a body file goes through
    // line() and becomes four blanks. The two must not be exchanged, as letters are compared byte
    // for byte.
    const std::string blank = " " + crlf;
    auto line = [&](const std::string& text) { return "    " + text + crlf; };
    std::string s = blank + blank + line(today_text()) + blank + blank;
    s += line(b.name) + line(b.line2) + line(b.line3);
    s += blank + blank + blank + blank;
    // Each field goes out at its full 29 bytes, so a short name is followed by its padding before
    // the line end, here and again after Dear.
    s += line(m.user_id) + line(m.name_line2) + line(m.address) + line(m.address_line2);
    s += blank + line("Dear " + m.user_id) + blank + line("Welcome to " + b.name) + blank;
    for (const auto& text : body)
        s += line(text);
    // Empty for welcomer; for passnotice the block stands between the body and the closing lines.
    s += block;
    s += blank + blank + blank + line("Sincerely,") + blank + blank + blank + line(b.signature);
    // Every letter ends with a form feed and a line end, so on a printer the next one begins on a
    // new page.
    s += "\f" + crlf;
    return s;
}

// number_item has a blank of its own on both sides. With the blank that ends the fixed text, the
// line shows two blanks before the number and one behind it. The lines of letter2.txt follow,
// indented by four like the body.
std::string expected_block(const std::string& number_item, const std::vector<std::string>& body2) {
    std::string s =
        " " + crlf + std::string(19, ' ') + "YOUR NEW PASSWORD WILL BE: " + number_item + crlf;
    for (const auto& text : body2)
        s += "    " + text + crlf;
    return s;
}

// body_lines and body_file are one text in two forms, as are body2_lines and body2_file. The empty
// line and the two leading blanks are there to show that both survive.
const std::vector<std::string> body_lines = {"Thank you for signing up.", "",
                                             "  Call often, and keep it clean."};
const std::string body_file =
    "Thank you for signing up.\r\n\r\n  Call often, and keep it clean.\r\n";
const std::vector<std::string> body2_lines = {"Change it at your first call."};
const std::string body2_file = "Change it at your first call.\r\n";

// Writes a complete set of inputs: the sign-up file into hostsys, the other three into the working
// directory. Tests call it first and then replace or remove the file they are about; a count of 0
// suits those that bring their own sign-up file.
void write_board(const Board& board, int count) {
    board.write(board.hostsys / "bbssup.txt", applicants(count));
    board.write("board.inf", board_inf);
    board.write("letter.txt", body_file);
    board.write("letter2.txt", body2_file);
}

std::string report_heading() {
    // The middle line of the three is a single blank. UserID and 36 blanks make 42 characters, as
    // do the 29-byte user id and 13 blanks in the lines below, so New Password stands over the
    // number items.
    return "User Password Change Report for " + today_text() + crlf + " " + crlf + "UserID" +
           std::string(36, ' ') + "New Password" + crlf;
}

/// The float of draw k, computed here from its definition.
float password_of(std::uint32_t k) {
    // The product stays below 2^48 and fits a double exactly, and dividing by 2^24 only changes
    // the exponent, so the cast to float is the one rounding. Arithmetic in float could round more
    // than once and give another value. Draw 7143424 gives 4257812.5 without any rounding.
    return static_cast<float>(static_cast<double>(k) * 10000000.0 / 16777216.0);
}

/// The number items of every applicant line of password.dat (after the 3 heading lines), or
/// a failure when a line is not laid out as user id, 13 blanks, number item.
std::vector<std::string> report_passwords(const std::string& report, std::size_t skip_bytes = 0) {
    std::vector<std::string> items;
    // Skips the heading and, with skip_bytes, the report of an earlier run before it. A text
    // shorter than the heading, such as "<missing>" for an absent file, gives an empty list, which
    // the letter tests rely on for welcomer. Each line has to end in CR LF, as that is what leads
    // from one line to the next.
    std::size_t at = skip_bytes + report_heading().size();
    while (at < report.size()) {
        std::size_t end = report.find(crlf, at);
        std::string line = report.substr(at, end - at);
        EXPECT_GT(line.size(), 42u);
        EXPECT_EQ(line.substr(29, 13), std::string(13, ' ')) << line;
        // Column 42 is 29 + 13. The item keeps its surrounding blanks, so it can be compared
        // directly with the items found in the letters.
        items.push_back(line.substr(42));
        at = end + 2;
    }
    return items;
}

/// True when `item` is the number text of the password of some draw k, by the exact reference
/// rather than the programs' own number text, which it checks.
bool is_password_text(const std::string& item) {
    if (item.size() < 3 || item.front() != ' ' || item.back() != ' ')
        return false;
    // Dropping the leading blank leaves the number; stod takes one without a 0 before the point,
    // such as .5960464, and stops at the closing blank.
    double value = std::stod(item.substr(1));
    // Works back from the text to the draw. The text is rounded, so the result can be slightly
    // off, and neighbours up to two away are tried as well: 4257813 leads to 7143424.84, rounded
    // to 7143425, while the draw was 7143424.
    auto k0 = static_cast<long long>(std::llround(value * 16777216.0 / 10000000.0));
    for (long long k = k0 - 2; k <= k0 + 2; ++k)
        if (k >= 0 && k < (1 << 24) &&
            number_reference::reference_text(password_of(static_cast<std::uint32_t>(k))) == item)
            return true;
    return false;
}

/// The number item of the password line of every letter in `letters`.
std::vector<std::string> letter_passwords(const std::string& letters) {
    const std::string lead = std::string(19, ' ') + "YOUR NEW PASSWORD WILL BE: ";
    std::vector<std::string> items;
    for (std::size_t at = letters.find(lead); at != std::string::npos;
         at = letters.find(lead, at)) {
        // Moving past the lead keeps the next search from finding the same line again.
        at += lead.size();
        items.push_back(letters.substr(at, letters.find(crlf, at) - at));
    }
    return items;
}

const char* const programs[] = {"welcomer", "passnotice"};

/// Runs `program` on one applicant with `file` as board.inf: a letter with `items` as its
/// letterhead, or, without items, the stop "Input past end of file" and no letter.
void expect_board_info_run(const char* program, const std::string& file,
                           const std::optional<Board4>& items) {
    Board board;
    write_board(board, 1);
    board.write("board.inf", file);
    RunResult run = board.run(program);
    bool passnotice = std::string(program) == "passnotice";
    if (!items) {
        EXPECT_EQ(run.exit_code, 65);
        EXPECT_EQ(run.err.rfind(std::string(program) + ": board.inf: Input past end of file", 0),
                  0u)
            << run.err;
        // The output files exist but are empty: they are opened before board.inf is read, and not
        // even the report heading goes out until its four items are there. For welcomer
        // password.dat stays absent, which read gives as "<missing>".
        EXPECT_EQ(board.read("usrltr.txt"), "");
        EXPECT_EQ(board.read("password.dat"), passnotice ? "" : "<missing>");
        return;
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::string letters = board.read("usrltr.txt");
    std::string block;
    if (passnotice) {
        // The password is random, so it is taken from the letter itself and put into the expected
        // one. This check is about the letterhead; whether the number is a possible draw is left
        // to other tests.
        std::vector<std::string> passwords = letter_passwords(letters);
        ASSERT_EQ(passwords.size(), 1u);
        block = expected_block(passwords[0], body2_lines);
    }
    EXPECT_EQ(letters, expected_letter(*items, mailing_of(1), body_lines, block));
}

} // namespace

TEST(Welcomer, WritesOneLetterPerApplicant) {
    Board board;
    write_board(board, 3);
    RunResult run = board.run("welcomer");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    std::string expected;
    // Letters follow in the order of the sign-up file with nothing between them.
    for (int i = 1; i <= 3; ++i)
        expected += expected_letter(lighthouse, mailing_of(i), body_lines);
    EXPECT_EQ(board.read("usrltr.txt"), expected);
}

TEST(Welcomer, MailingBlockFieldsAreWrittenWhole) {
    // A 13-character user id: "Dear ", the 13 characters and 16 blanks. Control bytes, NULs and
    // trailing blanks inside the fields go out as stored.
    SignupFields f;
    f.user_id = "JOHN Q PUBLIC";
    std::string record = signup_record(f);
    // Replaces 5 bytes with 5, which keeps every later field at its offset. The NUL among them
    // would cut the text short in code that treated the field as a C string.
    record.replace(signupkit::field_named(signupkit::signup_fields, "name_line2").offset, 5,
                   bytes("a\0b\tc"));
    Board board;
    board.write(board.hostsys / "bbssup.txt", record);
    board.write("board.inf", board_inf);
    board.write("letter.txt", "");
    ASSERT_EQ(board.run("welcomer").exit_code, 0);
    std::string letters = board.read("usrltr.txt");
    EXPECT_NE(letters.find("\r\n    Dear JOHN Q PUBLIC" + std::string(16, ' ') + "\r\n"),
              std::string::npos);
    EXPECT_EQ(letters, expected_letter(lighthouse, mailing_of(record), {}));
}

TEST(Letters, SignupRecordsAndTheEmptyRecordTest) {
    // record[0] stays empty so that record[i] is applicant i.
    std::string three = applicants(3), record[5];
    for (int i = 1; i <= 4; ++i)
        record[i] = signup_record(applicant(i));
    std::string blank_head = record[2];
    // Neither a blank nor a 0 is a digit from 1 to 9, so this head marks an empty record although
    // the rest is filled in.
    blank_head.replace(0, 2, " 0");
    std::string letter_head = record[2];
    letter_head.replace(0, 2, "X7"); // a digit 1-9 in either place counts
    // A file may end inside a record: the bytes that are there still make a last letter, even 60
    // of 1018. Cut at 1015, a record gives the same letter as the full one. An empty record stops
    // the run, so record 3 behind it gets no letter.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lettered; ///< records that get a letter, as read
    } cases[] = {
        {"empty file", "", {}},
        {"first record empty", blank_head, {}},
        {"three whole records", three, {record[1], record[2], record[3]}},
        {"empty second record ends the run", record[1] + blank_head + record[3], {record[1]}},
        {"head with one digit 1-9", letter_head, {letter_head}},
        {"short last record gets its letter",
         record[1] + record[2].substr(0, 120),
         {record[1], record[2].substr(0, 120)}},
        {"last record short by its last 3 bytes",
         record[1] + record[2].substr(0, 1015),
         {record[1], record[2]}},
        {"short tail after whole records, nothing after it read",
         three + record[4].substr(0, 60),
         {record[1], record[2], record[3], record[4].substr(0, 60)}},
    };
    for (const char* program : programs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            Board board;
            // Only the three text files matter here; the empty sign-up file is replaced at once.
            write_board(board, 0);
            board.write(board.hostsys / "bbssup.txt", c.file);
            RunResult run = board.run(program);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            std::string letters = board.read("usrltr.txt");
            std::vector<std::string> passwords = letter_passwords(letters);
            std::vector<std::string> report = report_passwords(board.read("password.dat"));
            if (std::string(program) == "welcomer") {
                EXPECT_TRUE(passwords.empty());
                EXPECT_FALSE(board.exists("password.dat"));
            } else {
                ASSERT_EQ(passwords.size(), c.lettered.size());
                // The same item has to stand in the report and in the letter, in the same order,
                // or the report would not tell which password an applicant was given.
                EXPECT_EQ(report, passwords);
            }
            std::string expected;
            for (std::size_t i = 0; i < c.lettered.size(); ++i) {
                std::string block;
                if (!passwords.empty())
                    block = expected_block(passwords[i], body2_lines);
                expected +=
                    expected_letter(lighthouse, mailing_of(c.lettered[i]), body_lines, block);
            }
            EXPECT_EQ(letters, expected);
        }
    }
}

TEST(Letters, BoardInfoReadingRules) {
    // An item ends at a line end or a comma, so a comma in the first line uses up a place and the
    // fourth line is not read. Blanks and tabs before an item are skipped, but behind it only
    // blanks are cut: B, tab, blank leaves B and the tab. A lone LF ends nothing and is dropped,
    // so A, LF, B up to the comma gives AB. Quotes have their effect only when they open the item.
    struct Case {
        const char* name;
        std::string file;
        std::optional<Board4> items; ///< nothing: "Input past end of file"
    } cases[] = {
        {"four lines", board_inf, lighthouse},
        {"blanks and tabs around items", "   A B  \r\n\t B\t \r\n \t\tC \t\r\nD\r\n",
         Board4{"A B", "B\t", "C \t", "D"}},
        {"quoted items keep blanks and commas",
         "\" The Board, Inc. \"\r\n\"\tTwo\"  \r\n3\r\n\"\"\r\n",
         Board4{" The Board, Inc. ", "\tTwo", "3", ""}},
        {"text after a closing quote starts the next item", "\"A\"B\r\nC\r\nD\r\n",
         Board4{"A", "B", "C", "D"}},
        {"a comma shifts the items down",
         "NAME,LINE TWO\r\nLINE THREE\r\nSIGNATURE\r\nNEVER READ\r\n",
         Board4{"NAME", "LINE TWO", "LINE THREE", "SIGNATURE"}},
        {"quotes inside an item are ordinary", "A \"B\" C\r\nx\r\ny\r\nz\r\n",
         Board4{"A \"B\" C", "x", "y", "z"}},
        {"LF-only lines run together up to a comma", "A\nB,C\nD,E\n,F\n",
         Board4{"AB", "CD", "E", "F"}},
        {"NULs are dropped", bytes("Bo\0ard\r\n\0L2\r\nL3\0\r\nS\0\r\n"),
         Board4{"Board", "L2", "L3", "S"}},
        {"Ctrl-Z ends the last item", "A\r\nB\r\nC\r\nSIG\x1aMORE\r\n",
         Board4{"A", "B", "C", "SIG"}},
        {"empty fourth line", "A\r\nB\r\nC\r\n\r\n", Board4{"A", "B", "C", ""}},
        {"no final line end", "A\r\nB\r\nC\r\nD", Board4{"A", "B", "C", "D"}},
        {"three lines", "A\r\nB\r\nC\r\n", std::nullopt},
        {"Ctrl-Z before the fourth item",
         "A\r\nB\r\nC\r\n\x1a"
         "D\r\n",
         std::nullopt},
        {"only blanks left for the fourth", "A\r\nB\r\nC\r\n   ", std::nullopt},
        {"LF-only lines: too few items", "A\nB\nC\nD\n", std::nullopt},
        {"empty file", "", std::nullopt},
        // Inside an unquoted item a CR is dropped when the byte before it in the item is a LF,
        // whether or not that LF followed a CR, and ends the item otherwise.
        {"LF CR LF CR inside an item", "A\n\r\n\rB,C,D", std::nullopt},
        {"a CR first in an item ends it", "\n\r\n\r,\rh", std::nullopt},
        {"LF CR pairs before an item's text", "\n\r\n\r\n\rx\ry,z,w", Board4{"x", "y", "z", "w"}},
        {"a CR first in an item right after a line end", "a\r\nb\r\n\r\nd\r\n",
         Board4{"a", "b", "", "d"}},
        {"a NUL between LF and CR", bytes("a\n\0\rb,c,d"), Board4{"a", "b", "c", "d"}},
    };
    for (const char* program : programs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            expect_board_info_run(program, c.file, c.items);
        }
    }
}

TEST(Letters, BoardInfoItemsAcrossReadBlocks) {
    // Blanks before the first item are skipped: a run of them puts the end of the first 64 KiB
    // read block at every byte of the items.
    constexpr std::size_t block = 64 * 1024;
    // Texts from the test before whose reading depends on neighbouring bytes. In the first, both
    // CRs follow a LF and drop out, which leaves AB, C and D, one item too few. That comes out
    // right only if the byte before a CR is still known when a block edge falls between the two.
    struct Case {
        std::string items;
        std::optional<Board4> read;
    } cases[] = {
        {"A\n\r\n\rB,C,D", std::nullopt},
        {"\n\r\n\r,\rh", std::nullopt},
        {"\n\r\n\r\n\rx\ry,z,w", Board4{"x", "y", "z", "w"}},
        {"a\r\nb\r\n\r\nd\r\n", Board4{"a", "b", "", "d"}},
        {bytes("a\n\0\rb,c,d"), Board4{"a", "b", "c", "d"}},
    };
    for (const char* program : programs) {
        for (const auto& c : cases) {
            // Goes from 0, where the blanks fill the block and the items start the next one, to
            // the full length, where the items end with the block. At split 3 there are 65536 - 3
            // = 65533 blanks, and bytes 0 to 2 of the items are the last in the block.
            for (std::size_t split = 0; split <= c.items.size(); ++split) {
                SCOPED_TRACE(std::string(program) + ": case " + std::to_string(&c - cases) +
                             ", block ends before byte " + std::to_string(split));
                expect_board_info_run(program, std::string(block - split, ' ') + c.items, c.read);
            }
        }
    }
}

TEST(Letters, BodyFiles) {
    // Body files follow other rules than board.inf: leading blanks and tabs stay, and a lone LF is
    // part of the line. A CR ends the line even without a LF, except right after a lone LF, where
    // it stays. Ctrl-Z ends the text but keeps what stood before it on its line; with nothing
    // before it, no line is added.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"one line", "Hello\r\n", {"Hello"}},
        {"no final line end", "one\r\ntwo", {"one", "two"}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"lone LFs stay in the line", "a\nb\nc\r\nd\r\n", {"a\nb\nc", "d"}},
        {"CR after a lone LF stays in the line", "a\n\rb\r\n", {"a\n\rb"}},
        {"CR without LF ends the line", "a\rb\r\n", {"a", "b"}},
        {"NULs are skipped", bytes("n\0u\0l\r\n\0\r\n"), {"nul", ""}},
        {"Ctrl-Z ends the text", "first\r\nsec\x1aond\r\nthird\r\n", {"first", "sec"}},
        {"Ctrl-Z at the start", "\x1atext\r\n", {}},
        {"leading blanks and tabs kept", "   \tindent \r\n", {"   \tindent "}},
        {"a long line", std::string(300, 'w') + "\r\n", {std::string(300, 'w')}},
    };
    for (const auto& c : cases) {
        {
            SCOPED_TRACE(std::string("welcomer letter.txt: ") + c.name);
            Board board;
            write_board(board, 2);
            board.write("letter.txt", c.file);
            ASSERT_EQ(board.run("welcomer").exit_code, 0);
            // Both letters carry the whole text: it is read from its start for each.
            EXPECT_EQ(board.read("usrltr.txt"),
                      expected_letter(lighthouse, mailing_of(1), c.lines) +
                          expected_letter(lighthouse, mailing_of(2), c.lines));
        }
        // passnotice reads two such files. One gets the text of the case and the other keeps its
        // default, so a mix-up of the two shows in the letter.
        for (bool second : {false, true}) {
            SCOPED_TRACE(std::string("passnotice ") + (second ? "letter2.txt: " : "letter.txt: ") +
                         c.name);
            Board board;
            write_board(board, 2);
            board.write(second ? "letter2.txt" : "letter.txt", c.file);
            ASSERT_EQ(board.run("passnotice").exit_code, 0);
            std::string letters = board.read("usrltr.txt");
            std::vector<std::string> passwords = letter_passwords(letters);
            // ASSERT rather than EXPECT, because the loop below takes passwords[0] and
            // passwords[1].
            ASSERT_EQ(passwords.size(), 2u);
            std::string expected;
            for (int i = 0; i < 2; ++i)
                expected +=
                    expected_letter(lighthouse, mailing_of(i + 1), second ? body_lines : c.lines,
                                    expected_block(passwords[i], second ? c.lines : body2_lines));
            EXPECT_EQ(letters, expected);
        }
    }
}

TEST(Passnotice, ReportLayoutAndPasswords) {
    Board board;
    write_board(board, 5);
    RunResult run = board.run("passnotice");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    std::string report = board.read("password.dat");
    std::string letters = board.read("usrltr.txt");
    std::vector<std::string> passwords = report_passwords(report);
    ASSERT_EQ(passwords.size(), 5u);
    // Equal lists show that letters and report agree applicant by applicant. The loop then checks
    // each item against the possible draws and builds both files for a comparison byte for byte.
    EXPECT_EQ(letter_passwords(letters), passwords);
    std::string expected_report = report_heading();
    std::string expected_letters;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(passwords[i]);
        EXPECT_TRUE(is_password_text(passwords[i]));
        std::string user_id = mailing_of(i + 1).user_id;
        expected_report += user_id + std::string(13, ' ') + passwords[i] + crlf;
        expected_letters += expected_letter(lighthouse, mailing_of(i + 1), body_lines,
                                            expected_block(passwords[i], body2_lines));
    }
    EXPECT_EQ(report, expected_report);
    EXPECT_EQ(letters, expected_letters);

    // A second run appends a new heading and new passwords, unrelated to the first.
    ASSERT_EQ(board.run("passnotice").exit_code, 0);
    std::string both = board.read("password.dat");
    ASSERT_EQ(both.compare(0, report.size(), report), 0);
    EXPECT_EQ(both.compare(report.size(), report_heading().size(), report_heading()), 0);
    std::vector<std::string> again = report_passwords(both, report.size());
    ASSERT_EQ(again.size(), 5u);
    // Five draws from 2^24 values match five others by chance once in 2^120, so equal lists would
    // mean a repeated sequence.
    EXPECT_NE(again, passwords);
    // The letters are appended to as well: those of the first run still stand unchanged at the
    // start of usrltr.txt.
    EXPECT_EQ(board.read("usrltr.txt").substr(0, letters.size()), letters);
}

TEST(Passnotice, PasswordsOfManyApplicantsAreValidAndVaried) {
    Board board;
    write_board(board, 300);
    ASSERT_EQ(board.run("passnotice").exit_code, 0);
    std::vector<std::string> passwords = report_passwords(board.read("password.dat"));
    ASSERT_EQ(passwords.size(), 300u);
    EXPECT_EQ(letter_passwords(board.read("usrltr.txt")), passwords);
    for (const auto& item : passwords)
        EXPECT_TRUE(is_password_text(item)) << item;
    // 300 draws make 44850 pairs, each equal with a chance of 1 in 2^24, so about 0.003 repeats
    // are expected. More than 295 distinct texts leaves room for a few and still catches a source
    // that repeats itself.
    EXPECT_GT(std::set<std::string>(passwords.begin(), passwords.end()).size(), 295u);
}

TEST(Letters, Failures) {
    for (const char* program : programs) {
        std::string name = program;
        bool passnotice = name == "passnotice";
        {
            SCOPED_TRACE(name + ": missing board.inf");
            Board board;
            write_board(board, 2);
            // Two files are missing on purpose: the order of the messages shows that the sign-up
            // file is opened before board.inf.
            fs::remove(board.hostsys / "bbssup.txt");
            fs::remove(board.work / "board.inf");
            RunResult run = board.run(program);
            EXPECT_EQ(run.exit_code, 66);
            // The sign-up file, created empty, is said first; then the stop.
            EXPECT_EQ(
                run.err.rfind(name + ": c:\\hostsys\\bbssup.txt: not found, created empty (", 0),
                0u)
                << run.err;
            EXPECT_NE(run.err.find(")\n" + name + ": board.inf: File not found"), std::string::npos)
                << run.err;
            EXPECT_EQ(board.read(board.hostsys / "bbssup.txt"), "");
            EXPECT_EQ(board.read("usrltr.txt"), "");
            EXPECT_EQ(board.read("password.dat"), passnotice ? "" : "<missing>");
        }
        for (const char* body : {"letter.txt", "letter2.txt"}) {
            // welcomer has only one body file, so a missing letter2.txt is no failure for it.
            if (!passnotice && std::string(body) == "letter2.txt")
                continue;
            SCOPED_TRACE(name + ": missing " + body);
            Board board;
            write_board(board, 2);
            fs::remove(board.work / body);
            RunResult run = board.run(program);
            EXPECT_EQ(run.exit_code, 66);
            EXPECT_EQ(run.err.rfind(name + ": " + body + ": File not found", 0), 0u) << run.err;
            // The file stays empty when letter2.txt is the missing one too, so no letter is left
            // half written for want of its second text.
            EXPECT_EQ(board.read("usrltr.txt"), "");
            if (passnotice) {
                // The first applicant's line was written before the letter files were opened.
                std::string report = board.read("password.dat");
                std::vector<std::string> passwords = report_passwords(report);
                ASSERT_EQ(passwords.size(), 1u);
                EXPECT_EQ(report, report_heading() + mailing_of(1).user_id + std::string(13, ' ') +
                                      passwords[0] + crlf);
            }
        }
        {
            SCOPED_TRACE(name + ": missing c:\\hostsys");
            Board board;
            write_board(board, 1);
            // With its directory gone the sign-up file can be neither opened nor created, and this
            // stop comes before either output file is made.
            fs::remove_all(board.hostsys);
            RunResult run = board.run(program);
            EXPECT_EQ(run.exit_code, 66);
            EXPECT_EQ(run.err.rfind(name + ": c:\\hostsys\\bbssup.txt: Path not found", 0), 0u)
                << run.err;
            EXPECT_FALSE(board.exists("usrltr.txt"));
            EXPECT_FALSE(board.exists("password.dat"));
        }
        {
            SCOPED_TRACE(name + ": usrltr.txt on a full disk");
            Board board;
            write_board(board, 2);
            board.make_full_disk_file("usrltr.txt");
            RunResult run = board.run(program);
            EXPECT_EQ(run.exit_code, 74);
            EXPECT_NE(run.err.find(name + ": usrltr.txt: Disk full"), std::string::npos) << run.err;
            if (passnotice) { // the report is complete although the letters are lost
                EXPECT_EQ(report_passwords(board.read("password.dat")).size(), 2u);
            }
        }
    }
    {
        SCOPED_TRACE("passnotice: password.dat on a full disk");
        Board board;
        write_board(board, 2);
        board.make_full_disk_file("password.dat");
        RunResult run = board.run("passnotice");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("passnotice: password.dat: Disk full"), std::string::npos)
            << run.err;
    }
    {
        SCOPED_TRACE("passnotice: password.dat is opened before usrltr.txt");
        Board board;
        write_board(board, 1);
        // A directory under that name makes the open fail. That usrltr.txt is then absent proves
        // the order of the two opens; the other way round, an empty one would be left behind.
        fs::create_directory(board.work / "password.dat");
        RunResult run = board.run("passnotice");
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_NE(run.err.find("passnotice: password.dat: Path/File access error"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(board.exists("usrltr.txt"));
    }
}

TEST(Passnotice, TwoNamesOfOneFileAreAlreadyOpen) {
    // A link on POSIX, a hard link on Windows: the same file, found by its identity.
    Board board;
    write_board(board, 1);
    board.write("password.dat", "old report\r\n");
    // usrltr.txt becomes a second name for password.dat, so comparing the names would not reveal
    // the clash.
    test_host::make_second_name("password.dat", board.at("usrltr.txt"));
    // password.dat is already locked when usrltr.txt is opened. If the clash went unnoticed the
    // run would wait for a lock it holds itself, so it is killed after own_lock_limit and the test
    // fails instead of hanging.
    RunResult run = board.run("passnotice", {.kill_when = still_running_after(own_lock_limit)});
    EXPECT_FALSE(run.killed) << "the run waited for its own lock";
    EXPECT_EQ(run.exit_code, 70);
    EXPECT_EQ(run.err.rfind("passnotice: usrltr.txt: File already open", 0), 0u) << run.err;
    // Stopped at the open, before any text: the report keeps what it held.
    EXPECT_EQ(board.read("password.dat"), "old report\r\n");
}

// Modes on POSIX, access-control lists on Windows.
TEST(Letters, FileAccess) {
    using test_host::access_of;
    {
        SCOPED_TRACE("passnotice creates both files for their owner only");
        Board board;
        write_board(board, 1);
        ASSERT_EQ(board.run("passnotice").exit_code, 0);
        // Both files are checked because both hold the passwords, the report as well as the
        // letters.
        EXPECT_TRUE(test_host::is_owner_only(board.at("password.dat")))
            << access_of(board.at("password.dat"));
        EXPECT_TRUE(test_host::is_owner_only(board.at("usrltr.txt")))
            << access_of(board.at("usrltr.txt"));
    }
    {
        SCOPED_TRACE("passnotice makes existing files owner-only, saying so once, before writing");
        Board board;
        write_board(board, 1);
        // Copies of a file as any other, which others may read (0644; a list that lets in
        // everyone to read).
        board.write("any.txt", "old\r\n");
        fs::copy_file(board.at("any.txt"), board.at("password.dat"));
        fs::copy_file(board.at("any.txt"), board.at("usrltr.txt"));
        RunResult first = board.run("passnotice");
        ASSERT_EQ(first.exit_code, 0) << first.err;
        // A find result of 0 puts this message at the very start. The second is sought behind a
        // line end, which fixes the order: password.dat, then usrltr.txt.
        EXPECT_EQ(first.err.find("passnotice: password.dat: others had access; made owner-only ("),
                  0u)
            << first.err;
        EXPECT_NE(first.err.find("\npassnotice: usrltr.txt: others had access; made owner-only ("),
                  std::string::npos)
            << first.err;
        // Two line ends, one message for each file and nothing more.
        EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 2) << first.err;
        EXPECT_TRUE(test_host::is_owner_only(board.at("password.dat")))
            << access_of(board.at("password.dat"));
        EXPECT_TRUE(test_host::is_owner_only(board.at("usrltr.txt")))
            << access_of(board.at("usrltr.txt"));
        // Owner-only now: the next run has nothing to say.
        RunResult second = board.run("passnotice");
        EXPECT_EQ(second.exit_code, 0);
        EXPECT_EQ(second.err, "");
    }
    {
        SCOPED_TRACE("welcomer then passnotice: the letters file is owner-only throughout");
        Board board;
        write_board(board, 1);
        ASSERT_EQ(board.run("welcomer").exit_code, 0);
        EXPECT_TRUE(test_host::is_owner_only(board.at("usrltr.txt")))
            << access_of(board.at("usrltr.txt"));
        // The file is owner-only since welcomer created it, so passnotice has nothing to change
        // and stays silent.
        RunResult run = board.run("passnotice");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(test_host::is_owner_only(board.at("usrltr.txt")))
            << access_of(board.at("usrltr.txt"));
    }
    {
        SCOPED_TRACE("a write-only usrltr.txt is appended to: it opens write-only");
        Board board;
        write_board(board, 1);
        board.write("usrltr.txt", "old\r\n");
        // 0222 lets everyone write and nobody read. The program runs unprivileged, as a superuser
        // could read the file regardless.
        fs::permissions(board.at("usrltr.txt"), static_cast<fs::perms>(0222));
        RunResult run = board.run("welcomer", {.drop_to_uid = unprivileged_uid()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Read access comes back for the comparison below.
        fs::permissions(board.at("usrltr.txt"), static_cast<fs::perms>(0644));
        EXPECT_EQ(board.read("usrltr.txt"),
                  "old\r\n" + expected_letter(lighthouse, mailing_of(1), body_lines));
    }
    {
        SCOPED_TRACE("welcomer leaves the access of an existing usrltr.txt");
        Board board;
        write_board(board, 1);
        board.write("any.txt", "");
        fs::copy_file(board.at("any.txt"), board.at("usrltr.txt")); // not owner-only
        std::string before = access_of(board.at("usrltr.txt"));
        RunResult run = board.run("welcomer");
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        // Unlike passnotice, welcomer puts no passwords into the file, and it neither narrows the
        // access nor says anything about it.
        EXPECT_EQ(access_of(board.at("usrltr.txt")), before);
    }
}

// The draw.

TEST(PasswordDraw, ValuesAndTheirText) {
    // The text has at most seven significant digits, a blank on each side and no 0 before the
    // point. 999999.625 still has one decimal place, 999999.6; from 10^6 up there is none left, so
    // 4257812.5 becomes 4257813.
    struct Case {
        std::uint32_t k;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.0f, " 0 "},
        {1, 0.59604644775390625f, " .5960464 "},   // the smallest nonzero password
        {2, 1.1920928955078125f, " 1.192093 "},    // the 8th digit, 9, rounds up
        {(1u << 24) - 1, 9999999.0f, " 9999999 "}, // 9999999.40395... rounds to a whole float
        {1u << 23, 5000000.0f, " 5000000 "},
        {7143424, 4257812.5f, " 4257813 "},    // an exact half: the 8th digit rounds up
        {14090240, 8398438.0f, " 8398438 "},   // 8398437.5 ties to the even float
        {14221312, 8476562.0f, " 8476562 "},   // 8476562.5 ties to the even float
        {1677721, 999999.625f, " 999999.6 "},  // below 10^6: a decimal place
        {167804, 100018.9765625f, " 100019 "}, // rounded up to a 0 in the tenths: no point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        // Comparing floats for equality is meant here: the neighbouring float could print as
        // another password.
        EXPECT_EQ(signupkit::password_value(c.k), c.value);
        // Checks password_of as well, on which is_password_text relies.
        EXPECT_EQ(signupkit::password_value(c.k), password_of(c.k));
        EXPECT_EQ(signupkit::number_text(signupkit::password_value(c.k)), c.text);
    }
}

TEST(PasswordDraw, DrawsAreInRangeAndUseAllThreeBytes) {
    signupkit::PasswordDraw draw;
    // lowest starts at 2^24, above every valid draw, so the first draw replaces it.
    std::uint32_t highest = 0, lowest = 1u << 24;
    std::set<std::uint32_t> low_bytes, values;
    for (int i = 0; i < 5000; ++i) {
        std::uint32_t k = draw.next_draw();
        ASSERT_LT(k, 1u << 24);
        highest = std::max(highest, k);
        lowest = std::min(lowest, k);
        low_bytes.insert(k & 0xFF);
        values.insert(k);
        float value = signupkit::password_value(k);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 9999999.0f);
    }
    // The draws must reach the top and the bottom sixteenth of the range. 5000 even draws miss one
    // of them with a chance of (15/16)^5000, which is next to nothing, so a stuck or missing top
    // byte shows here.
    EXPECT_GT(highest, 15u << 20);
    EXPECT_LT(lowest, 1u << 20);
    // 5000 draws should show nearly all 256 values of the lowest byte; if it were left constant,
    // there would be one.
    EXPECT_GT(low_bytes.size(), 200u);
    // Among 5000 draws from 2^24 values about 0.75 equal pairs are expected; up to 9 repeats pass.
    EXPECT_GT(values.size(), 4990u);
    // Two independent draws are not the same sequence.
    signupkit::PasswordDraw other;
    std::vector<std::uint32_t> a, b;
    for (int i = 0; i < 8; ++i) {
        a.push_back(draw.next_draw());
        b.push_back(other.next_draw());
    }
    EXPECT_NE(a, b);
}

namespace {
// A random source that counts its bytes 0, 1, 2, ... and misbehaves on a script.
struct FakeSource {
    std::vector<int>
        script; ///< per call: > 0 at most that many bytes, 0 returns 0, < 0 fails with -errno
    std::size_t call = 0;
    unsigned char next_byte = 0;
};
// fake_fill is passed as a plain function and is given no object, so its state lives here. A test
// has to assign fake before it draws, or the script position and the next byte go on from the test
// before.
FakeSource fake;

signupkit::HostError fake_fill(void* buffer, std::size_t length, std::size_t& filled) {
    // Past the end of the script a call gives up to 1 << 20 bytes (1048576), so a request of
    // ordinary size is filled whole.
    int step = fake.call < fake.script.size() ? fake.script[fake.call] : 1 << 20;
    ++fake.call;
    // Set before the failure return, so a failed call reports no bytes.
    filled = 0;
    if (step < 0)
        return signupkit::host_error_from_errno(-step);
    filled = std::min<std::size_t>(length, static_cast<std::size_t>(step));
    auto* bytes = static_cast<unsigned char*>(buffer);
    // The bytes run on across calls and wrap from 255 to 0, so a draw tells which bytes of the
    // stream it was made from.
    for (std::size_t i = 0; i < filled; ++i)
        bytes[i] = fake.next_byte++;
    // 0 means no error. Script step 0 returns it too, with filled at 0: a call that succeeds and
    // gives nothing.
    return 0;
}
} // namespace

TEST(PasswordDraw, RetriesInterruptsAndShortReads) {
    // The assignment also sets call and next_byte back to 0. The first draw's three bytes arrive
    // in pieces: an interrupt, bytes 0 and 1, another interrupt, byte 2. Neither interrupt may end
    // the run or lose what has been read.
    fake = {{-EINTR, 2, -EINTR, 1, 1000}};
    signupkit::PasswordDraw draw(fake_fill);
    // Bytes 0, 1, 2 make the first draw (little-endian), 3, 4, 5 the second.
    EXPECT_EQ(draw.next_draw(), 0x020100u);
    EXPECT_EQ(draw.next_draw(), 0x050403u);
    // Draw i is made of bytes 3i, 3i + 1 and 3i + 2, each modulo 256. At i = 85 they are 255, 0
    // and 1, which gives 0x0100FF. A byte lost or used twice where two reads meet would put the
    // later draws out of step.
    for (int i = 2; i < 3000; ++i) {
        std::uint32_t b = static_cast<std::uint32_t>(3 * i) & 0xFF;
        ASSERT_EQ(draw.next_draw(), b | ((b + 1) & 0xFF) << 8 | ((b + 2) & 0xFF) << 16) << i;
    }
}

TEST(PasswordDraw, AFailingSourceStopsTheRun) {
    // Each script ends with its failure, and fake_fill would serve the calls after it in full. A
    // draw that simply tried again would therefore succeed, and the test would report that there
    // was no stop.
    struct Case {
        const char* name;
        std::vector<int> script;
        signupkit::StopKind kind;
    } cases[] = {
        {"not supported", {-ENOSYS}, signupkit::StopKind::PathFileAccessError},
        {"fails after a short read", {5, -EIO}, signupkit::StopKind::PathFileAccessError},
        {"gives nothing", {0}, signupkit::StopKind::PathFileAccessError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = {c.script};
        signupkit::PasswordDraw draw(fake_fill);
        try {
            // In the second case 5 bytes have arrived, enough for a draw of 3, and still the first
            // draw stops: nothing is handed out from a request that failed before it was filled.
            draw.next_draw();
            // ADD_FAILURE records the miss without returning, so the remaining cases still run.
            ADD_FAILURE() << "no stop";
        } catch (const signupkit::Stop& stop) {
            EXPECT_EQ(stop.kind, c.kind);
            // The stop carries this name even though the bytes came from fake_fill.
            EXPECT_EQ(stop.name, "getrandom");
        }
    }
}
