// likelydups end to end: the built program on small boards, its report, CSV and JSON read back;
// and the exact arithmetic under it (Jaro-Winkler thresholds, log2 in hundredths, Soundex).

#include "e2e.h"
#include "person.h"
#include "weights.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace e2e;

namespace {

using Row = std::map<std::string, std::string>;

// Cuts the text at each terminator and keeps what stands before it, so blank lines stay as empty
// strings while text after the last terminator is dropped: "A\r\nB" gives just "A". The report and
// the CSV end their lines in CR LF, the default here; for the JSON output the callers pass "\n".
std::vector<std::string> lines_of(const std::string& text, std::string_view end = "\r\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = text.find(end, at)) != std::string::npos;
         at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    return lines;
}

// RFC 4180 fields; the boards here hold no line breaks inside a field.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field so that fields.back() is valid from the first character; an
    // empty line therefore gives one empty field, not none.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // This test must come before the plain quote test: inside quotes, a doubled quote is one
        // literal quote and must not end the quoted stretch. The extra ++i steps over the second
        // of the two. Quotes that merely open or close a field are dropped, so "SMITH, JOHN" in
        // quotes comes back as one field without them.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += '"', ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Turns the first line into column names and every later line into a map from name to value, so
// tests can ask for a column without knowing its place. The maps lose the column order, which is
// why a caller that checks the order passes header. For a text without a complete line the result
// is empty and header is left untouched.
std::vector<Row> csv_rows(const std::string& text, std::vector<std::string>* header = nullptr) {
    std::vector<std::string> lines = lines_of(text);
    std::vector<Row> rows;
    if (lines.empty())
        return rows;
    std::vector<std::string> names = csv_fields(lines[0]);
    if (header)
        *header = names;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        std::vector<std::string> values = csv_fields(lines[l]);
        Row row;
        // Stops at the shorter of the two lists. A column that a short line lacks is absent from
        // its row, and row.at() on it then throws and fails the test instead of passing as an
        // empty value.
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            row[names[i]] = values[i];
        rows.push_back(row);
    }
    return rows;
}

// One JSON Lines object of string and number values, all as text.
Row json_row(const std::string& line) {
    Row row;
    // Starts past the opening brace. From here on, i is shared with string_at, which moves it
    // along.
    std::size_t i = 1;
    // Expects i on the opening quote and leaves it just past the closing one, so the caller next
    // sees the colon after a key, or the comma or brace after a value.
    auto string_at = [&]() {
        std::string s;
        for (++i; line[i] != '"'; ++i) {
            if (line[i] == '\\') {
                ++i;
                // Four hex digits become one char, which suits codes up to 00FF. Adding 4 puts i
                // on the last digit, and the ++i of the loop, which continue still runs, moves
                // past it. After any other backslash the next character is taken as it is, as fits
                // an escaped quote or backslash.
                if (line[i] == 'u') {
                    s += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                    continue;
                }
            }
            s += line[i];
        }
        ++i;
        return s;
    };
    // Expects no blanks between tokens. The step over the last brace leaves i at line.size(),
    // which ends the loop; an empty object ends it at once, since its second character is no
    // quote. In {"score":7.50} the key is read as a string and the value as the bare characters
    // 7.50, so the digits are compared as printed.
    while (i < line.size() && line[i] == '"') {
        std::string key = string_at();
        ++i; // ':'
        std::string value;
        if (line[i] == '"')
            value = string_at();
        else
            while (line[i] != ',' && line[i] != '}')
                value += line[i++];
        row[key] = value;
        ++i; // ',' or '}'
    }
    return row;
}

// The header in its exact order: six columns for the pair, then four for each of six fields, 30 in
// all. Tests compare it as a vector, so a column moved, added or renamed in the program must be
// changed here as well.
const std::vector<std::string> expected_columns = [] {
    std::vector<std::string> c = {"band",       "score",    "new_record",
                                  "old_record", "new_name", "old_name"};
    for (const char* f : {"name", "name_line2", "birthday", "phone", "address", "address_line2"})
        for (const char* part : {"_new", "_old", "_level", "_weight"})
            c.push_back(std::string(f) + part);
    return c;
}();

// ---- the levels of each field ---------------------------------------------------------------

struct Fields {
    std::string name, birthday, phone, address;
};

// Case i's own values, told apart from every other case's.
Fields base(int i) {
    // Month and day repeat after 12 * 28 = 336 values of i, which is when the year goes up, so no
    // two cases share a birthday. Case 1 gets 02/01/30, phone 555-201-1007 and 1001 MAPLE AVENUE.
    char birthday[40], phone[48];
    std::snprintf(birthday, sizeof birthday, "%02d/%02d/%02d", 1 + i % 12, 1 + (i / 12) % 28,
                  30 + i / 336);
    std::snprintf(phone, sizeof phone, "555-%03d-%04d", 200 + i, 1000 + 7 * i);
    std::string word = "ZAB";
    // The two letters count i in base 26: case 1 ends in BA, case 27 in BB. Different surnames
    // keep one case's name from equalling another's; the first name and the street are common to
    // all cases.
    word += static_cast<char>('A' + i % 26);
    word += static_cast<char>('A' + i / 26);
    return {"ALBERT " + word, birthday, phone, std::to_string(1000 + i) + " MAPLE AVENUE"};
}

// One pair of values and the level they must get. The values go through with() into otherwise
// equal records, so field must be one of name, birthday, phone or address. The same text, with
// "_level" or "_weight" added, also picks the CSV column to check.
struct LevelCase {
    std::string field; ///< the field under test
    std::string new_value, old_value;
    std::string level; ///< expected
};

// From the rules of likelydups(1); the other three fields of each pair agree.
const std::vector<LevelCase> level_cases = {
    {"name", "JOHN SMITH", "JOHN SMITH", "same"},
    {"name", "john smith", "JOHN SMITH", "same"},
    {"name", "JOHN O'BRIEN", "JOHN O BRIEN", "same"},
    {"name", "SMITH, JOHN", "JOHN SMITH", "swapped"},
    {"name", "JONATHAN SMITH", "JONATHON SMITH", "close"},
    {"name", "JOHNSMITH", "JOHN SMITH", "close"}, // a blank dropped
    {"name", "J SMITH", "JOHN SMITH", "close"},   // an initial
    {"name", "JOHN Q PUBLIC", "JOHN PUBLIC", "close"},
    {"name", "JARNES PUBLIC", "JAMES PUBLIC", "close"},   // RN read as M
    {"name", "PA SMITH", "PAUL SMITH", "close"},          // a short form
    {"name", "QLAER, ANTHONY", "ANTHONY ALAER", "close"}, // words one slip apart
    {"name", "W WILLIAM", "WILLIAM WERER", "close"},      // whole words paired before initials
    {"name", "MARK SMITH", "MARY SMITH", "two names"},    // MARK and MARY common in the index
    {"name", "MARY SMITH", "MARK SMITH", "two names"},
    // The whole at Jaro-Winkler >= 0.92 (0.946, 0.926), a word not alike (NELSON/ELLINSON 0.72).
    {"name", "DAVID NELSON", "DAVID ELLINSON", "partly close"},
    {"name", "PATRICK CLARK", "PATRICK LANNER", "partly close"},
    // Words of six letters or more two slips apart (T/Y, O/L: whole 0.89); five letters not.
    {"name", "ANN YHLMPSON", "ANN THOMPSON", "near"},     // two slips in one word
    {"name", "JAMES RERSON", "JAMES DRERTSON", "near"},   // Jaro-Winkler 0.92, two slips apart
    // Five letters two slips apart are not alike: ANN is taken for the surname they share.
    {"name", "JOXEZ ANN", "JONES ANN", "one word"},
    {"name", "BNR IAN DEL ER", "BRIAN DELER", "close"},   // blanks inserted beside a slip
    {"name", "HNSON SUSAN JO", "SUSAN JOHNSON", "close"}, // swapped, and a blank inserted
    {"name", "AMH NONSON", "AMY NONSON", "partly close"}, // a slip in a short first name
    {"name", "DONNA PREEN", "PATRICIA PR EEN", "one word"}, // another first name: a relative
    {"name", "SMITH, JOHN", "MARY SMITH", "one word"},
    {"name", "K SMITH", "MARY SMITH", "one word"},         // an initial of another letter
    {"name", "MARY SMITH", "JOHN S", "differs"},           // an initial is no surname
    {"name", "WILLIAM WERER", "W WILLAIM", "close"},       // WILLIAM takes WILLAIM before W
    {"name", "A RT SMITH", "ARNOLD SMITH", "alike"}, // run together, A RT is no other first name
    {"name", "JOHN SMITH", "JOHN PETERSON", "alike"},      // the first name alone the same
    {"name", "JOHN SMITH", "MARY SMITH", "one word"},
    {"name", "JOHN SMITH", "PETER BROWN", "differs"},
    {"name", "", "JOHN SMITH", "blank"},
    {"name", "", "", "blank"},
    {"name", "...", "...", "blank"},
    {"birthday", "01/02/65", "01/02/65", "same"},
    {"birthday", "01-02-65", "01/02/65", "same"},
    {"birthday", "1/2/1965", "01/02/65", "same"},
    {"birthday", "010265", "01/02/65", "same"},
    {"birthday", "01/02/65", "01/03/65", "one slip"},
    {"birthday", "01/02/65", "01/02/56", "one slip"}, // adjacent digits swapped
    {"birthday", "12/31/69", "12/31/70", "one slip"}, // the year one off
    {"birthday", "01/02/65", "02/01/65", "day/month"},
    {"birthday", "01/02/65", "02/01/66", "day/month"},
    {"birthday", "01/02/65", "01/02/80", "day+month"},
    {"birthday", "01/02/65", "07/19/80", "differs"},
    {"birthday", "01/02/65", "01/04/67", "two slips"},
    {"birthday", "01/02/65", "02/11/65", "two slips"}, // day and month swapped, and a slip
    {"birthday", "01/12/65", "10/21/65", "two slips"}, // swapped, and two digits of it swapped
    {"birthday", "01/02/65", "01/03/66", "two slips"}, // a slip, and the year one off
    {"birthday", "01/02/65", "01/04/78", "differs"},   // three digits
    {"birthday", "01/32/65", "01/02/65", "one slip"}, // no date, but one slip
    {"birthday", "13/01/65", "01/13/65", "day/month"},
    {"birthday", "01/42/65", "07/19/80", "blank"}, // no date: mistyped, unusable
    {"birthday", "07/19/80", "13/02/65", "blank"},
    {"birthday", "", "01/02/65", "blank"},
    {"birthday", "", "", "blank"},
    {"birthday", "00/00/00", "00/00/00", "blank"},
    {"birthday", "JAN 1965", "JAN 1965", "blank"},
    {"phone", "555-123-4567", "(555) 123-4567", "same"},
    {"phone", "123-4567", "555-123-4567", "same"}, // the last seven digits
    {"phone", "555-123-4567", "555-123-4568", "one slip"},
    {"phone", "555-123-4567", "555-213-4567", "one slip"},
    {"phone", "555-123-4567", "555-987-4567", "same last 4"},
    {"phone", "555-123-4567", "555-987-6543", "differs"},
    {"phone", "", "555-123-4567", "blank"},
    {"phone", "", "", "blank"},
    {"phone", "12345", "12345", "blank"},
    {"phone", "000-0000", "000-0000", "blank"},
    {"address", "123 ELM STREET", "123 Elm St.", "same"},
    {"address", "12 NORTH OAK AVENUE", "12 N OAK AVE", "same"},
    {"address", "123 ELM STREET", "123 ELMM STREET", "close"},
    {"address", "123 ELM STREET", "125 ELM STREET", "street alike"},
    {"address", "123 ELM STREET", "ELM STREET", "street alike"},
    {"address", "123 ELM STREET", "123 OAK AVENUE", "number only"},
    {"address", "123 ELM STREET", "9 BIRCH AVENUE", "differs"},
    {"address", "", "123 ELM STREET", "blank"},
    {"address", "", "", "blank"},
};

// Works on its own copy of the record, so the base passed in can be used again for the other side
// of the pair. The conditional picks the member to assign to, and any field text other than the
// first three falls through to address.
Fields with(Fields f, const std::string& field, const std::string& value) {
    (field == "name"       ? f.name
     : field == "birthday" ? f.birthday
     : field == "phone"    ? f.phone
                           : f.address) = value;
    return f;
}

// Builds an index record with a fixed city. The second line is left to the caller because it
// decides whether two records with equal fields are wholly equal: the level board puts CANDIDATE
// on one side and USER on the other and expects "same", while tests that repeat a whole record
// expect "identical".
std::string user_of(const Fields& f, std::string_view line2) {
    return index_record(f.name, line2, f.birthday, f.address, "SPRINGFIELD", f.phone, "");
}

// Candidate i and user i are the pair of case i, and candidate and user N + i the same pair
// the other way round (N cases): a level does not depend on which record is the new one.
void write_level_board(const Board& board) {
    // The order of writing fixes the record numbers, which the test relies on. With N cases, case
    // 0 is record 1 in both files and its reversed form is record N + 1 in both. Anything added
    // must go after the pairs, as the filler users do, or the numbers shift.
    std::string candidates, users;
    for (bool reversed : {false, true})
        for (std::size_t i = 0; i < level_cases.size(); ++i) {
            const LevelCase& c = level_cases[i];
            // Both sides of a pair start from the same base, so three fields agree and the fourth
            // alone is under test. The index is i + 1 in both passes, so a candidate also
            // resembles the user of the reversed pair; the level test looks just at pairs with
            // equal numbers.
            Fields b = base(static_cast<int>(i + 1));
            candidates += user_of(with(b, c.field, reversed ? c.old_value : c.new_value), "CANDIDATE");
            users += user_of(with(b, c.field, reversed ? c.new_value : c.old_value), "USER");
        }
    // Users that make MARY and MARK common names of the index.
    for (int k = 0; k < 3; ++k)
        for (const char* name : {"MARY FILLER", "MARK FILLER"})
            users += user_of(with(base(900 + 2 * k + (name[3] == 'K')), "name", name), "USER");
    // The fillers take bases 900 to 905, since name[3] is K for MARK and Y for MARY. Their
    // birthdays, phones and addresses thus differ from one another and from those of the cases.
    board.write("userid.dup", candidates);
    board.write("userid.dta", users);
}

// Options that keep thresholds from hiding a pair: with REVIEW down at -10000 bits even a pair of
// strongly differing fields is reported. The top count is set to 100, the highest that is
// accepted, so that a candidate's better matches do not push out the pair under test.
const std::vector<std::string> every_pair = {"--candidates", "--likely", "10000", "--review",
                                             "-10000",       "--top",    "100",   "--csv"};

TEST(LikelyDups, LevelsOfEachField) {
    Board board;
    write_level_board(board);
    RunResult r = board.run("likelydups", {every_pair});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Keyed by the record numbers as the CSV prints them, so the order of the rows does not matter
    // here.
    std::map<std::pair<std::string, std::string>, Row> pairs;
    for (const Row& row : csv_rows(r.out))
        pairs[{row.at("new_record"), row.at("old_record")}] = row;
    // Goes through the cases twice, the second time with the values exchanged, in step with the
    // two passes of write_level_board. Index i is record i + 1, in the candidates and the users
    // alike.
    for (std::size_t i = 0; i < 2 * level_cases.size(); ++i) {
        const LevelCase& c = level_cases[i % level_cases.size()];
        std::string n = std::to_string(i + 1);
        bool reversed = i >= level_cases.size();
        SCOPED_TRACE(c.field + ": '" + (reversed ? c.old_value : c.new_value) + "' against '" +
                     (reversed ? c.new_value : c.old_value) + "'");
        // Must come before the lookup below: operator[] would add an empty row for a missing pair,
        // and the failure would then show as an exception from at() and not as a pair that was
        // never reported.
        ASSERT_TRUE(pairs.count({n, n}));
        const Row& row = pairs[{n, n}];
        EXPECT_EQ(row.at(c.field + "_level"), c.level);
        // A blank says nothing for or against a match, so its weight must be exactly zero and not
        // merely small.
        if (c.level == "blank") {
            EXPECT_EQ(row.at(c.field + "_weight"), "0.00");
        }
        // The two records of a pair hold different second lines, CANDIDATE and USER. Expecting
        // "unused" and a weight of zero shows that the difference does not reach the score.
        for (const char* unused : {"name_line2", "address_line2"}) {
            EXPECT_EQ(row.at(std::string(unused) + "_level"), "unused");
            EXPECT_EQ(row.at(std::string(unused) + "_weight"), "0.00");
        }
    }
}

TEST(LikelyDups, RecordsThatShareOnlyBlanksAreNeverPaired) {
    Board board;
    // The second record of each file holds no name or address, and its birthday and phone are
    // empty or filled with blanks. Such values are equal as text, yet must not bring two records
    // together.
    board.write("userid.dup", index_record("JOHN SMITH", "", "", "", "", "", "") +
                                  index_record("", "", "        ", "", "", "               ", ""));
    board.write("userid.dta", index_record("PETER BROWN", "", "", "", "", "", "") +
                                  index_record("", "", "        ", "", "", "               ", ""));
    // With the REVIEW threshold at -10000, an empty result cannot be put down to a low score: the
    // two blank records, and the two with unlike names, must not have been paired at all.
    RunResult r = board.run("likelydups", {every_pair});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(csv_rows(r.out).empty()) << r.out;
}

// ---- the report ---------------------------------------------------------------------------

struct ReportPair {
    std::string band;
    long score;
    long new_record, old_record;
    long sum; ///< the prior and the field weights added up
};

// Reads a printed weight into a whole number, so sums compare exactly without floating point. The
// text needs a point and two decimals. The sign is taken off first and put back last, which keeps
// it when the whole part is 0: "  -0.25" gives -(0 * 100 + 25) = -25, where stol of "-0" alone
// would lose it.
long hundredths(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    std::size_t point = text.find('.');
    bool negative = text[0] == '-';
    long whole = std::stol(text.substr(negative, point - negative));
    long cents = std::stol(text.substr(point + 1));
    return (negative ? -1 : 1) * (whole * 100 + cents);
}

// Reads the pairs back from the fixed layout of the report: a line with band, score and new user,
// one with the old user, the prior, four field weights, the score again, and a line of a single
// blank. The numbers are taken by column, so a change of the report's widths must be matched here.
// Departures from the layout count as test failures, through EXPECT, while reading goes on.
std::vector<ReportPair> report_pairs(const std::string& report) {
    std::vector<ReportPair> pairs;
    std::vector<std::string> lines = lines_of(report);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        // The band alone does not mark a pair: the title, the line of thresholds and the closing
        // counts start with LIKELY or REVIEW too. "New user " tells them apart.
        if (!(line.starts_with("LIKELY ") || line.starts_with("REVIEW ")) ||
            line.find("New user ") == std::string::npos)
            continue;
        ReportPair p;
        p.band = line.substr(0, 6);
        // The band takes columns 0 to 5 and the score the eight from column 7, padded on the left.
        // Both user labels are nine characters long, hence the + 9 below, and stol stops at the
        // first character that is not a digit.
        p.score = hundredths(line.substr(7, 8));
        p.new_record = std::stol(line.substr(line.find("New user ") + 9));
        const std::string& old_line = lines[l + 1];
        p.old_record = std::stol(old_line.substr(old_line.find("Old user ") + 9));
        EXPECT_TRUE(lines[l + 2].starts_with("  prior")) << lines[l + 2];
        // Weights start at column 88. The sum gathers the prior and the lines for name, birthday,
        // phone and address; the unused second lines have no line of their own in the report and
        // would add nothing.
        p.sum = hundredths(lines[l + 2].substr(88));
        for (std::size_t f = 0; f < 4; ++f)
            p.sum += hundredths(lines[l + 3 + f].substr(88));
        EXPECT_TRUE(lines[l + 7].starts_with("  score")) << lines[l + 7];
        EXPECT_EQ(hundredths(lines[l + 7].substr(88)), p.score);
        EXPECT_EQ(lines[l + 8], " ");
        pairs.push_back(p);
    }
    return pairs;
}

// The thresholds a run takes by default are those its --help and its heading say.
TEST(LikelyDups, DefaultThresholdsAreTheOnesHelpNames) {
    Board board;
    write_level_board(board);
    RunResult r = board.run("likelydups", {{"--candidates"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(board.read("likedup.rpt"));
    ASSERT_GE(lines.size(), 3u);
    // The third line holds the thresholds in force. Its first ten characters are "LIKELY at ", and
    // what follows up to ".00 bits" is the number, so the default is taken to be a whole number of
    // bits.
    std::string heading = lines[2];
    ASSERT_TRUE(heading.starts_with("LIKELY at ")) << heading;
    std::string likely = heading.substr(10, heading.find(".00 bits") - 10);
    EXPECT_NE(heading.find("REVIEW at 0.00 bits or more"), std::string::npos) << heading;
    RunResult help = board.run("likelydups", {{"--help"}});
    EXPECT_NE(help.out.find("(default " + likely + " and 0)"), std::string::npos) << help.out;
    // Checks the bands against the number just read from the heading, in both directions: a LIKELY
    // pair must reach it and a REVIEW pair must fall short. Scores are in hundredths, hence the
    // factor 100.
    for (const ReportPair& p : report_pairs(board.read("likedup.rpt")))
        EXPECT_EQ(p.band == "LIKELY", p.score >= 100 * std::stol(likely)) << p.new_record;
}

TEST(LikelyDups, ReportHeadingLinesAddUpBandsAndOrder) {
    Board board;
    write_level_board(board);
    // REVIEW lies below zero so that negative scores are reported as well, which puts the sign
    // through the addition check.
    RunResult r = board.run("likelydups", {{"--candidates", "--likely", "20", "--review", "-5"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string report = board.read("likedup.rpt");
    std::vector<std::string> lines = lines_of(report);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "LIKELY DUPLICATE REPORT FOR " + today_text());
    EXPECT_EQ(lines[1], "Candidates of userid.dup against the users of userid.dta");
    EXPECT_EQ(lines[2], "LIKELY at 20.00 bits or more, REVIEW at -5.00 bits or more; at most 3 "
                        "users per new record");
    std::vector<ReportPair> pairs = report_pairs(report);
    ASSERT_GT(pairs.size(), 10u);
    std::size_t likely = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const ReportPair& p = pairs[k];
        // Exact equality: the weights as printed must add up to the score as printed. Rounding the
        // score apart from its parts could leave the two a hundredth away from each other.
        EXPECT_EQ(p.sum, p.score) << p.new_record << " " << p.old_record;
        if (p.band == "LIKELY") {
            EXPECT_GE(p.score, 2000);
            // The LIKELY pairs counted so far equal the index k just as long as no REVIEW pair has
            // come before, so this one comparison proves that the LIKELY pairs stand first.
            EXPECT_EQ(likely, k) << "a LIKELY pair after a REVIEW pair";
            ++likely;
        } else {
            EXPECT_GE(p.score, -500);
            EXPECT_LT(p.score, 2000);
        }
        // Within a band the higher score comes first, and equal scores go by new record, then by
        // old record. That leaves no two pairs in an open order, which the byte-for-byte
        // comparisons of other tests need.
        if (k > 0 && pairs[k - 1].band == p.band) {
            const ReportPair& q = pairs[k - 1];
            EXPECT_TRUE(q.score > p.score ||
                        (q.score == p.score &&
                         (q.new_record < p.new_record ||
                          (q.new_record == p.new_record && q.old_record < p.old_record))));
        }
    }
    // Both bands must occur; otherwise the checks for one of them would have passed without being
    // run.
    EXPECT_GT(likely, 0u);
    EXPECT_LT(likely, pairs.size());
    EXPECT_NE(report.find("\r\nLIKELY pairs: " + std::to_string(likely) +
                          "\r\nREVIEW pairs: " + std::to_string(pairs.size() - likely) + "\r\n"),
              std::string::npos);
    // A blank field is shown as it is stored, with its level and no weight.
    EXPECT_NE(report.find("blank" + std::string(15, ' ') + "0.00\r\n"), std::string::npos);
}

TEST(LikelyDups, TopKeepsTheBestUsersOfEachApplicant) {
    Board board;
    Fields john = base(1);
    std::string users;
    // Records 1 and 4 have the applicant's very name, records 2 and 3 a slip in it, and the other
    // fields agree throughout. With --top 2 the result must skip the middle two, which shows that
    // the best are kept and not the first found.
    for (const char* name : {"JOHN SMITH", "JOHN SMYTH", "JON SMITH", "JOHN SMITH"})
        users += user_of(with(john, "name", name), "USER");
    board.write("userid.dta", users);
    board.write(board.hostsys / "BBSSUP.TXT", signup_record({.user_id = "JOHN SMITH",
                                                             .address = john.address,
                                                             .phone = john.phone,
                                                             .birthday = john.birthday}));
    RunResult r = board.run("likelydups", {{"--top", "2", "--csv"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Row> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    // The two users under the same name, in record order.
    EXPECT_EQ(rows[0].at("old_record"), "1");
    EXPECT_EQ(rows[1].at("old_record"), "4");
    EXPECT_EQ(rows[0].at("new_record"), "1");
    // The equal scores are what make the order above a test of the tie rule.
    EXPECT_EQ(rows[0].at("score"), rows[1].at("score"));
}

// ---- the three modes ----------------------------------------------------------------------

TEST(LikelyDups, WithinPairsEachTwoRecordsOnceAndIdenticalRecordsAreLikely) {
    Board board;
    Fields a = base(1), b = base(2);
    std::string ann = user_of(with(a, "name", "ANN SHAW"), "");
    // Records 1 and 3 are the same bytes, 2 and 4 differ by one letter, and 5 resembles none of
    // them closely. The later record of a pair is reported as the new one, so the rows are 3 with
    // 1 and 4 with 2. A second row for 1 with 3, or a record paired with itself, would break the
    // count of two.
    board.write("userid.dta", ann + user_of(with(b, "name", "BOB STONE"), "") + ann +
                                  user_of(with(b, "name", "BOB STONY"), "") + user_of(base(3), ""));
    RunResult r = board.run("likelydups", {{"--within", "--csv"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Row> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0].at("band"), "LIKELY");
    EXPECT_EQ(rows[0].at("new_record"), "3");
    EXPECT_EQ(rows[0].at("old_record"), "1");
    // "identical" is expected of each field when the whole records are equal, in place of the
    // "same" that equal fields get in records that differ elsewhere.
    for (const char* f : {"name", "birthday", "phone", "address"})
        EXPECT_EQ(rows[0].at(std::string(f) + "_level"), "identical");
    EXPECT_EQ(rows[1].at("new_record"), "4");
    EXPECT_EQ(rows[1].at("old_record"), "2");
    EXPECT_EQ(rows[1].at("name_level"), "close");
    EXPECT_NE(board.read("likedup.rpt").find("\r\nThe users of userid.dta against one another\r\n"),
              std::string::npos);
}

TEST(LikelyDups, CandidatesUnderTheSameNameArePairs) {
    Board board;
    std::string user = user_of(base(1), "LINE");
    // The shared record is number 2 in both files. Against a separate file, equal numbers do not
    // mean one record meeting itself, so the pair must be reported. The first records are unlike
    // and must add no row.
    board.write("userid.dup",
                index_record("MARY JONES", "", "11/22/77", "9 OAK RD", "", "313-555-0000", "") +
                    user);
    board.write("userid.dta",
                index_record("PETER BROWN", "", "03/04/50", "77 PINE ST", "", "212-999-8888", "") +
                    user);
    RunResult r = board.run("likelydups", {{"--candidates", "--json"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out, "\n");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    Row row = json_row(lines[0]);
    EXPECT_EQ(row.at("band"), "LIKELY");
    EXPECT_EQ(row.at("new_record"), "2");
    EXPECT_EQ(row.at("old_record"), "2");
    EXPECT_EQ(row.at("name_level"), "identical");
}

TEST(LikelyDups, ApplicantsAgainstTheIndex) {
    Board board;
    Fields f = base(5);
    // Without a mode option the new records come from the signup file. The applicant with just a
    // name comes first and matches no user, so a new_record of 2 shows that the numbers count
    // applicants in the file and not those with a match.
    board.write(board.hostsys / "BBSSUP.TXT", signup_record({.user_id = "MARY JONES"}) +
                                                  signup_record({.user_id = "JOHN PUBLCI",
                                                                 .address = "12 Elm Street",
                                                                 .phone = "555-123-4567",
                                                                 .birthday = "01/02/65"}));
    board.write("userid.dta",
                user_of(f, "") + index_record("JOHN PUBLIC", "", "01/02/65", "12 ELM ST", "",
                                              "555-123-4567", "4567"));
    RunResult r = board.run("likelydups", {{"--csv"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Row> rows = csv_rows(r.out);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_EQ(rows[0].at("band"), "LIKELY");
    EXPECT_EQ(rows[0].at("new_record"), "2");
    EXPECT_EQ(rows[0].at("old_record"), "2");
    // Values are shown as stored: the slip in PUBLCI and the short ST stay, although the address
    // level is "same" because ST and Street are compared as one word.
    EXPECT_EQ(rows[0].at("new_name"), "JOHN PUBLCI");
    EXPECT_EQ(rows[0].at("address_old"), "12 ELM ST");
    EXPECT_EQ(rows[0].at("address_level"), "same");
}

// ---- bytes --------------------------------------------------------------------------------

// A board of 3000 users and 3000 applicants, every third a user again with a slip in the name.
void write_big_board(const Board& board) {
    const char* first[] = {"JOHN", "MARY", "JAMES", "LINDA", "ROBERT", "SUSAN", "DAVID", "KAREN"};
    const char* last[] = {"SMITH",   "JONES", "BROWN",  "MILLER",   "DAVIS",
                          "WILSON",  "MOORE", "TAYLOR", "ANDERSON", "THOMAS",
                          "JACKSON", "WHITE", "HARRIS", "MARTIN",   "GARCIA"};
    std::string users, signups;
    // Makes person i from remainders alone, so that each run of the test builds the same board.
    // Person 3 is LINDA SMITH, 04/22/39, 203-193-3757, 112 OAK ST. Names and single values recur
    // among the 3000, so records share parts by chance as well as by design.
    auto person = [&](int i) {
        char birthday[40], phone[48];
        std::snprintf(birthday, sizeof birthday, "%02d/%02d/%02d", 1 + i % 12, 1 + (i * 7) % 28,
                      (i * 13) % 100);
        std::snprintf(phone, sizeof phone, "%03d-%03d-%04d", 200 + i % 700, 100 + (i * 31) % 900,
                      (i * 7919) % 10000);
        std::string name =
            std::string(first[i % 8]) + " " + last[(i / 8) % 15] + (i % 5 == 0 ? "SON" : "");
        return Fields{name, birthday, phone, std::to_string(1 + (i * 37) % 9000) + " OAK ST"};
    };
    for (int i = 1; i <= 3000; ++i) {
        users += user_of(person(i), "");
        // Applicants that are not repeats are taken from persons 5001 and up, beyond the users' 1
        // to 3000.
        Fields applicant = i % 3 == 0 ? person(i) : person(i + 5000);
        // The slip is an E put before the fourth letter, as in LINDA to LINEDA. The first names
        // have four letters or more, so it falls inside the first name and not in the blank after
        // it.
        if (i % 3 == 0)
            applicant.name.insert(3, "E");
        signups += signup_record({.user_id = applicant.name,
                                  .address = applicant.address,
                                  .phone = applicant.phone,
                                  .birthday = applicant.birthday});
    }
    // QUAER and QUBER are each a name word of three users, so common: ALAN QUAER against ALAN
    // QUBER is "two names". Whether a user's word is common is the index's to say, not the
    // part of the applicants it is screened with: QUBER's own applicant comes last, in another
    // part than ALAN QUAER's when the budget cuts the applicants into parts.
    for (int i = 0; i < 3; ++i) {
        // The three users of each name have their own phones and addresses, and the birthday is
        // shared between the two names of one round.
        std::string birthday = "0" + std::to_string(i + 1) + "/11/48";
        users += user_of({"ALAN QUAER", birthday, "555-010-000" + std::to_string(i),
                          std::to_string(10 + i) + " ELM ST"},
                         "");
        users += user_of({"ALAN QUBER", birthday, "555-020-000" + std::to_string(i),
                          std::to_string(20 + i) + " ELM ST"},
                         "");
    }
    // ALAN QUAER has the birthday, phone and address of the first ALAN QUBER user. Agreement in
    // those three lifts the pair into the report even though the names count as different, so its
    // name level can be read there. The two applicants are set around the 3000 others to keep them
    // as far apart as the file allows.
    signups = signup_record({.user_id = "ALAN QUAER",
                             .address = "20 ELM ST",
                             .phone = "555-020-0000",
                             .birthday = "01/11/48"}) +
              signups +
              signup_record({.user_id = "ZED QUBER",
                             .address = "9 PINE RD",
                             .phone = "555-030-0000",
                             .birthday = "12/12/12"});
    board.write("userid.dta", users);
    board.write(board.hostsys / "BBSSUP.TXT", signups);
}

TEST(LikelyDups, SameBytesTwiceAndWhenTheBudgetMakesItSpill) {
    Board board;
    write_big_board(board);
    RunResult first = board.run("likelydups", {{"--csv"}});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::string report = board.read("likedup.rpt");
    EXPECT_NE(report.find("u measured on random pairs"), std::string::npos);
    // 1000 of the applicants repeat a user. The bound shows that the board gives many pairs, so
    // that the comparisons below cover real output, while leaving room for some repeats not
    // reported.
    EXPECT_GT(csv_rows(first.out).size(), 900u);
    // The text runs across the columns name_new, name_old and name_level, which follow one
    // another.
    EXPECT_NE(first.out.find("ALAN QUAER,ALAN QUBER,two names,"), std::string::npos) << first.out;
    // The report says that rates were measured on random pairs, so equal bytes here mean that the
    // sampling repeats itself from run to run.
    RunResult again = board.run("likelydups", {{"--csv"}});
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(board.read("likedup.rpt"), report);
    // 9 MiB leaves the screening 1 MiB: the applicants in several parts, the pairs spilled.
    RunResult small = board.run("likelydups", {{"--csv"}, {{"SIGNUPKIT_MEMORY", "9M"}}});
    ASSERT_EQ(small.exit_code, 0) << small.err;
    EXPECT_EQ(small.out, first.out);
    // The memory budget may change how the work is divided but not the result: neither the sample,
    // nor which words are common, nor the order of pairs may depend on the parts.
    EXPECT_EQ(board.read("likedup.rpt"), report);
}

TEST(LikelyDups, CsvAndJsonReadBack) {
    Board board;
    write_level_board(board);
    RunResult csv = board.run("likelydups", {{"--candidates", "--csv"}});
    RunResult json = board.run("likelydups", {{"--candidates", "--json"}});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    ASSERT_EQ(json.exit_code, 0) << json.err;
    std::vector<std::string> header;
    std::vector<Row> rows = csv_rows(csv.out, &header);
    EXPECT_EQ(header, expected_columns);
    std::vector<std::string> lines = lines_of(json.out, "\n");
    ASSERT_EQ(lines.size(), rows.size());
    ASSERT_FALSE(rows.empty());
    // Both runs write likedup.rpt, so this is the report of the second one. It serves for both
    // outputs, as they come from the same board and thresholds.
    std::vector<ReportPair> pairs = report_pairs(board.read("likedup.rpt"));
    ASSERT_EQ(pairs.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Compares all columns as text, so a number must have the same digits in both forms: 7.50
        // in one and 7.5 in the other would fail.
        EXPECT_EQ(json_row(lines[k]), rows[k]);
        EXPECT_EQ(rows[k].at("band"), pairs[k].band);
        EXPECT_EQ(hundredths(rows[k].at("score")), pairs[k].score);
        EXPECT_EQ(std::stol(rows[k].at("new_record")), pairs[k].new_record);
        EXPECT_EQ(std::stol(rows[k].at("old_record")), pairs[k].old_record);
    }
    // A value with a comma is quoted.
    Board other;
    // The two names stand next to each other in new_name and old_name, so the search below checks
    // the quotes and the separators around them together.
    other.write("userid.dta",
                index_record("SMITH, JOHN", "", "01/02/65", "1 ELM", "", "5551234567", ""));
    other.write("userid.dup",
                index_record("SMITH, JOHN", "", "01/02/65", "1 ELM", "", "5551234567", ""));
    RunResult quoted = other.run("likelydups", {{"--candidates", "--csv"}});
    EXPECT_NE(quoted.out.find(",\"SMITH, JOHN\",\"SMITH, JOHN\","), std::string::npos)
        << quoted.out;
    // No pairs: the CSV header alone.
    Board empty;
    // The test writes no input to this board. The run must still succeed and print the header, so
    // that a reader of the CSV finds its columns even when there are no pairs.
    RunResult none = empty.run("likelydups", {{"--csv"}});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    std::vector<std::string> empty_header;
    EXPECT_TRUE(csv_rows(none.out, &empty_header).empty());
    EXPECT_EQ(empty_header, expected_columns);
}

#ifdef SIGNUPKIT_DEBIAN_PYTHON
TEST(LikelyDups, WorkbookReadsBackAsTheCsv) {
    Board board;
    write_level_board(board);
    RunResult r = board.run("likelydups",
                            {{"--candidates", "--csv", "--xlsx", board.at("pairs.xlsx").string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The script turns the first sheet back into CSV with CR LF, which csv_rows needs. Empty cells
    // come back as None and are written as empty fields. Since values go through str(), a numeric
    // cell of 7.5 would read "7.5" and not "7.50", so the rows agree when the cells keep the text
    // of the CSV.
    board.write("readback.py", "import csv, sys, openpyxl\n"
                               "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                               "out = csv.writer(sys.stdout, lineterminator='\\r\\n')\n"
                               "for row in sheet.iter_rows(values_only=True):\n"
                               "    out.writerow(['' if v is None else str(v) for v in row])\n");
    // The macro must be a string literal, since it is joined to the next one at compile time. The
    // single quotes keep blanks in the board's path from splitting the arguments in the shell.
    std::string command = SIGNUPKIT_DEBIAN_PYTHON " '" + board.at("readback.py").string() + "' '" +
                          board.at("pairs.xlsx").string() + "' > '" +
                          board.at("readback.csv").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> header;
    std::vector<Row> rows = csv_rows(board.read("readback.csv"), &header);
    EXPECT_EQ(header, expected_columns);
    EXPECT_EQ(rows, csv_rows(r.out));
}
#endif

TEST(LikelyDups, BadOptionsExit64AndOpenNothing) {
    // Covers values that are missing, out of range, malformed or empty, a score with three
    // decimals, REVIEW above LIKELY, options that exclude each other, an unknown option, a stray
    // operand, a value given to a flag, and --help with company.
    const std::vector<std::vector<std::string>> bad = {
        {"--top"},
        {"--top", "0"},
        {"--top", "101"},
        {"--top", "x"},
        {"--likely", "1.234"},
        {"--likely", "abc"},
        {"--review", ""},
        {"--review", "10", "--likely", "5"},
        {"--candidates", "--within"},
        {"--csv", "--json"},
        {"--xlsx"},
        {"--frobnicate"},
        {"extra"},
        {"--csv=1"},
        {"--help", "--csv"},
    };
    for (const auto& args : bad) {
        // A fresh board for each case, so a report found afterwards can only come from that case's
        // run.
        Board board;
        RunResult r = board.run("likelydups", {args});
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        EXPECT_EQ(r.exit_code, 64) << shown;
        EXPECT_NE(r.err.find("likelydups: "), std::string::npos) << shown;
        EXPECT_FALSE(board.exists("likedup.rpt")) << shown;
    }
    Board board;
    // The accepted forms beside the refused ones: a value after an equals sign or as the next
    // argument, one decimal, and a negative number, which must be read as the value of --review
    // and not as an option.
    RunResult r = board.run("likelydups", {{"--top=5", "--likely=7.5", "--review", "-2"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        board.read("likedup.rpt")
            .find("LIKELY at 7.50 bits or more, REVIEW at -2.00 bits or more; at most 5 users"),
        std::string::npos);
}

// ---- the arithmetic -----------------------------------------------------------------------

TEST(LikelyArithmetic, JaroWinklerThresholdsAreExact) {
    using signupkit::likely::jaro_winkler_at_least;
    // Jaro (4/5 + 4/5 + 1) / 3 = 13/15, a prefix of 4: 13/15 + 0.4 * 2/15 = 0.92 exactly.
    EXPECT_TRUE(jaro_winkler_at_least("ABCDE", "ABCDX", 92, 100));
    // One ten-thousandth above the true value must fail. With the line before, this pins the
    // result to 0.92 itself, where a floating-point sum could land on either side.
    EXPECT_FALSE(jaro_winkler_at_least("ABCDE", "ABCDX", 9201, 10000));
    // MARTHA/MARHTA: 0.9611...
    EXPECT_TRUE(jaro_winkler_at_least("MARTHA", "MARHTA", 961, 1000));
    // Six letters match with one transposition, so Jaro is (1 + 1 + 5/6) / 3 = 0.9444...; the
    // prefix of 3 adds 0.3 * 0.0555..., which stays short of 0.962.
    EXPECT_FALSE(jaro_winkler_at_least("MARTHA", "MARHTA", 962, 1000));
    // DWAYNE/DUANE: Jaro 0.8222..., a prefix of 1: 0.84 exactly.
    EXPECT_TRUE(jaro_winkler_at_least("DWAYNE", "DUANE", 84, 100));
    EXPECT_FALSE(jaro_winkler_at_least("DWAYNE", "DUANE", 8401, 10000));
    // Two empty strings have nothing in common to count, so they must fail even the lowest
    // threshold and not pass as equal.
    EXPECT_FALSE(jaro_winkler_at_least("", "", 1, 100));
    EXPECT_FALSE(jaro_winkler_at_least("ABC", "XYZ", 1, 100));
}

TEST(LikelyArithmetic, Log2InHundredthsOfABit) {
    using signupkit::likely::log2_hundredths;
    EXPECT_EQ(log2_hundredths(1, 1), 0);
    EXPECT_EQ(log2_hundredths(2, 1), 100);
    // A ratio below one gives a negative result: 1/1024 is -10 bits, or -1000 hundredths.
    EXPECT_EQ(log2_hundredths(1, 1024), -1000);
    EXPECT_EQ(log2_hundredths(3, 1), 158); // 1.58496
    // Rounding goes to the nearest hundredth on both sides of zero: -158.496 becomes -158, the
    // mirror of log2(3). Rounding down would give -159.
    EXPECT_EQ(log2_hundredths(1, 3), -158);
    EXPECT_EQ(log2_hundredths(10, 1), 332);                // 3.32193
    // 1660.964 hundredths go up to 1661, so cutting off the rest would fail here.
    EXPECT_EQ(log2_hundredths(100000, 1), 1661);           // 16.60964
    EXPECT_EQ(log2_hundredths(7, 5), 49);                  // 0.48543
    // With four arguments the ratio is the product of the first two over the product of the last
    // two: 3000000 / 1999998, just above 1.5.
    EXPECT_EQ(log2_hundredths(1000000, 3, 999999, 2), 58); // 0.58496...
}

TEST(LikelyArithmetic, Soundex) {
    using signupkit::likely::soundex;
    // The result of soundex is copied through its iterators into a string, so it can be compared
    // with a literal and is readable when a check fails.
    auto code = [](std::string_view w) {
        auto c = soundex(w);
        return std::string(c.begin(), c.end());
    };
    EXPECT_EQ(code("ROBERT"), "R163");
    EXPECT_EQ(code("RUPERT"), "R163");
    // S and C have the same digit and the H between them does not part them, so they count once:
    // A, 2, R as 6, F as 1.
    EXPECT_EQ(code("ASHCRAFT"), "A261");
    // C and Z stand together and give one 2, but the vowel before K parts it from them, so K gives
    // a second 2.
    EXPECT_EQ(code("TYMCZAK"), "T522");
    // F has the same digit as the first letter P and directly follows it, so it adds nothing and
    // the digits begin with S.
    EXPECT_EQ(code("PFISTER"), "P236");
    // Vowels have no digit, and a code that runs out of letters is filled with zeros to four
    // characters.
    EXPECT_EQ(code("LEE"), "L000");
}

} // namespace
