// The benchmark data generator: same seed, same bytes; records of the right shape; a user data
// report that imports to the index it stands beside; and --distinct data whose only screening
// hits are the planted ones; --likely boards whose truth files say what was planted where.

#include "records.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

using namespace signupkit;

namespace {

// The files compared between two runs of one seed. The names are relative to the --out directory.
const char* const data_files[] = {"hostsys/BBSSUP.TXT", "userid.dta", "USERDAT.RPT", "userid.dup",
                                  "board.inf",          "letter.txt", "letter2.txt"};

int run_gen(const std::string& args) {
    std::string command = std::string(SIGNUPKIT_GEN) + " " + args + " >gen.out 2>gen.err";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string, so it is the record counts checked by the
// callers that reveal a missing file.
std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Record must be a plain byte layout, since the file is copied straight over the vector. A size
// that is no multiple of the record fails the test but does not stop it; the odd bytes at the end
// are then left out. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
template <class Record> std::vector<Record> read_records(const std::string& name) {
    std::string bytes = read_bytes(name);
    EXPECT_EQ(bytes.size() % sizeof(Record), 0u) << name;
    std::vector<Record> records(bytes.size() / sizeof(Record));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    return records;
}

// Steps through the file by signup_record_length but copies sizeof(SignupRecord) from each step,
// so the two lengths are kept apart and one memcpy of the whole file, as in read_records(), would
// not do.
std::vector<SignupRecord> read_signups(const std::string& name) {
    std::string bytes = read_bytes(name);
    EXPECT_EQ(bytes.size() % signup_record_length, 0u);
    std::vector<SignupRecord> records(bytes.size() / signup_record_length);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(records[i].bytes(), bytes.data() + i * signup_record_length,
                    sizeof(SignupRecord));
    return records;
}

// Splits at CR LF only; a lone CR or LF stays inside its line. A last piece without its line end
// is not returned.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // After the loop start stands behind the last CR LF, so it equals the size only when nothing
    // follows. An empty text passes and gives no lines.
    EXPECT_EQ(start, text.size()) << "text must end in CR LF";
    return lines;
}

// Columns first to last, counted from 1 and both included: cut(line, 12, 40) gives up to 29
// characters. A line that ends early gives what it has, or nothing when it ends before first. The
// view points into line, which must outlive it.
std::string_view cut(const std::string& line, std::size_t first, std::size_t last) {
    if (line.size() < first)
        return {};
    return std::string_view(line).substr(first - 1, last - first + 1);
}

// An empty field counts as blank too; a zero byte or a tab does not.
bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// MM/DD/YY in the first eight characters, which the caller must supply. The digits are checked
// before two() is trusted with them. The day is held to 1 to 31 whatever the month, so 02/31/70
// passes.
bool is_date(std::string_view d) {
    auto two = [&](std::size_t at) { return (d[at] - '0') * 10 + (d[at + 1] - '0'); };
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (d[i] < '0' || d[i] > '9')
            return false;
    return d[2] == '/' && d[5] == '/' && two(0) >= 1 && two(0) <= 12 && two(3) >= 1 && two(3) <= 31;
}

using BenchGen = ScratchDir;

TEST_F(BenchGen, SameSeedAndSizesGiveTheSameBytes) {
    ASSERT_EQ(run_gen("--out a --seed 42 --signups 30 --index 40 --candidates 20"), 0);
    ASSERT_EQ(run_gen("--out b --seed 42 --signups 30 --index 40 --candidates 20"), 0);
    ASSERT_EQ(run_gen("--out c --seed 43 --signups 30 --index 40 --candidates 20"), 0);
    for (const char* name : data_files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(std::string("a/") + name), read_file(std::string("b/") + name));
    }
    // A different seed must change the data; otherwise a generator that ignored --seed would pass
    // the comparison above.
    EXPECT_NE(read_file("a/hostsys/BBSSUP.TXT"), read_file("c/hostsys/BBSSUP.TXT"));
    EXPECT_NE(read_file("a/userid.dta"), read_file("c/userid.dta"));
}

TEST_F(BenchGen, RealisticRecordsHaveTheirShapes) {
    ASSERT_EQ(run_gen("--out d --seed 5 --signups 200 --index 300 --candidates 250"), 0);

    auto signups = read_signups("d/hostsys/BBSSUP.TXT");
    ASSERT_EQ(signups.size(), 200u);
    // The raw bytes are kept beside the parsed records for the three bytes that follow the read
    // length of each record.
    std::string bytes = read_file("d/hostsys/BBSSUP.TXT");
    for (std::size_t i = 0; i < signups.size(); ++i) {
        SCOPED_TRACE(i);
        const SignupRecord& s = signups[i];
        EXPECT_TRUE(s.record_head[0] >= '1' && s.record_head[0] <= '9');
        EXPECT_TRUE(blank(field(s.unused_9)) && blank(field(s.unused_76)) &&
                    blank(field(s.unused_163)) && blank(field(s.unused_207)) &&
                    blank(field(s.unused_224)) && blank(field(s.unused_1015)));
        EXPECT_TRUE(blank(
            std::string_view(bytes).substr(i * signup_record_length + signup_read_length, 3)));
        EXPECT_TRUE(is_date(field(s.birthday))) << field(s.birthday);
        // The address has to open with a house number without a leading zero.
        EXPECT_TRUE(s.address[0] >= '1' && s.address[0] <= '9');
        EXPECT_FALSE(blank(field(s.user_id)));
    }

    auto index = read_records<IndexRecord>("d/userid.dta");
    auto candidates = read_records<IndexRecord>("d/userid.dup");
    ASSERT_EQ(index.size(), 300u);
    ASSERT_EQ(candidates.size(), 250u);
    for (const auto* file : {&index, &candidates})
        for (const IndexRecord& r : *file) {
            // The index stores the last four digits of the phone a second time. They are worked
            // out again here from the full phone, so the two fields cannot drift apart.
            auto phone4 = phone4_of(field(r.phone));
            EXPECT_EQ(field(r.phone4), std::string_view(phone4.data(), 4)) << field(r.phone);
            EXPECT_EQ(field(r.phone4).find_first_not_of("0123456789"), std::string_view::npos);
            EXPECT_TRUE(is_date(field(r.birthday)));
        }

    // Some candidates are index users under another name: indexdups has hits to report.
    int copies = 0;
    // Compares all 250 x 300 pairs with the rule of indexdups: the names differ while the
    // birthday, the four phone digits and the first four address characters agree. Pairs are
    // counted, not candidates, and one is enough.
    for (const IndexRecord& c : candidates)
        for (const IndexRecord& r : index)
            copies += field(c.name) != field(r.name) && field(c.birthday) == field(r.birthday) &&
                      field(c.phone4) == field(r.phone4) &&
                      std::memcmp(c.address, r.address, 4) == 0;
    EXPECT_GT(copies, 0);

    for (const char* name : {"d/board.inf", "d/letter.txt", "d/letter2.txt"}) {
        std::string text = read_file(name);
        // 0x1A is the DOS end-of-file character; a text holding it could be cut short there by a
        // reader that honours it.
        EXPECT_EQ(text.find('\x1a'), std::string::npos);
        EXPECT_GE(crlf_lines(text).size(), std::strcmp(name, "d/board.inf") == 0 ? 4u : 8u);
    }
}

// Rebuilds every index record from the printed report alone, by column positions, and compares the
// result with userid.dta. A change of the report's layout or of the record's fields has to be
// followed here.
TEST_F(BenchGen, UserDataReportImportsToTheIndex) {
    ASSERT_EQ(run_gen("--out r --seed 9 --signups 0 --index 120"), 0);
    auto lines = crlf_lines(read_file("r/USERDAT.RPT"));
    // Thirteen lines for each user and one closing line: 120 * 13 + 1 = 1561.
    ASSERT_EQ(lines.size(), 120u * 13 + 1);
    EXPECT_EQ(lines.back().substr(0, 5), "Total");
    std::string imported;
    for (std::size_t b = 0; b < 120; ++b) {
        const std::string* block = &lines[b * 13];
        // The two name lines must not begin like the closing line, or a reader looking for "Total"
        // would take a user for the end of the report.
        EXPECT_NE(block[0].substr(0, 5), "Total");
        EXPECT_NE(block[1].substr(0, 5), "Total");
        IndexRecord r;
        // The column ranges are as wide as the fields: 12 to 40 is 29 characters, 53 to 60 is 8,
        // and 15 to 29 is 15.
        assign(r.name, cut(block[0], 12, 40));
        assign(r.name_line2, cut(block[1], 12, 40));
        assign(r.birthday, cut(block[2], 53, 60));
        assign(r.address, cut(block[3], 12, 40));
        assign(r.address_line2, cut(block[4], 12, 40));
        assign(r.phone, cut(block[6], 15, 29));
        // The four digits are not read from the report but derived from the phone, as an import
        // has to do.
        auto phone4 = phone4_of(field(r.phone));
        std::memcpy(r.phone4, phone4.data(), 4);
        imported.append(r.bytes(), sizeof r);
    }
    EXPECT_EQ(imported, read_file("r/userid.dta"));
}

// Counts the agreements of every possible pair by brute force, without the screening programs, so
// it tests the data alone. A planted pair agrees on all three tests, hence 10 pairs and 30 hits.
// One chance agreement elsewhere would raise both totals.
TEST_F(BenchGen, DistinctDataHitsOnlyAtThePlantedPairs) {
    ASSERT_EQ(run_gen("--out x --seed 3 --distinct --signups 300 --index 2000 --candidates 400 "
                      "--planted 10"),
              0);
    auto signups = read_signups("x/hostsys/BBSSUP.TXT");
    auto index = read_records<IndexRecord>("x/userid.dta");
    auto candidates = read_records<IndexRecord>("x/userid.dup");
    ASSERT_EQ(signups.size(), 300u);
    ASSERT_EQ(index.size(), 2000u);
    ASSERT_EQ(candidates.size(), 400u);

    // The tests of signupdups (3 address characters) and indexdups (4, names differ).
    int signup_pairs = 0, signup_hits = 0;
    for (const SignupRecord& s : signups) {
        auto phone4 = phone4_of(field(s.phone));
        for (const IndexRecord& r : index) {
            // Each comparison adds 0 or 1, so hits runs from 0 to 3. The phone view is given its
            // length of 4 because the digits are not to be read as a terminated string.
            int hits = (field(s.birthday) == field(r.birthday)) +
                       (std::string_view(phone4.data(), 4) == field(r.phone4)) +
                       (std::memcmp(s.address, r.address, 3) == 0);
            signup_pairs += hits > 0;
            signup_hits += hits;
        }
    }
    EXPECT_EQ(signup_pairs, 10);
    EXPECT_EQ(signup_hits, 30);

    int candidate_pairs = 0, candidate_hits = 0;
    for (const IndexRecord& c : candidates)
        for (const IndexRecord& r : index) {
            // Pairs with equal names are left out before counting, since indexdups reports only
            // users whose names differ.
            if (field(c.name) == field(r.name))
                continue;
            int hits = (field(c.birthday) == field(r.birthday)) +
                       (field(c.phone4) == field(r.phone4)) +
                       (std::memcmp(c.address, r.address, 4) == 0);
            candidate_pairs += hits > 0;
            candidate_hits += hits;
        }
    EXPECT_EQ(candidate_pairs, 10);
    EXPECT_EQ(candidate_hits, 30);
}

// A refused command line must give exit code 2 and leave no output directory, so the options have
// to be checked before anything is created.
TEST_F(BenchGen, BadCommandLinesExitWithTwo) {
    const char* const cases[] = {
        "--signups 5",                                // no --out
        "--out z --signups five",                     // not a number
        "--out z --bogus 1",                          // unknown option
        "--out z --distinct --signups 5 --planted 6", // more planted than sign-ups
        "--out z --distinct --signups 300000 --index 10 --candidates 300000", // too large
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run_gen(args), 2);
        EXPECT_FALSE(std::filesystem::exists("z"));
    }
    // Asking for help is no error: the exit code is 0 and the text goes to standard output, which
    // run_gen() keeps in gen.out.
    EXPECT_EQ(run_gen("--help"), 0);
    EXPECT_NE(read_file("gen.out").find("--distinct"), std::string::npos);
}

} // namespace

namespace {

// One row of a truth file. Record numbers count from 1, kind is the column headed "class", and
// edits is a list of words separated by blanks, such as "keyboard:name digit_slip:phone". It may
// be empty.
struct TruthPair {
    std::size_t new_record, old_record;
    std::string kind, edits;
};

// Reads the rows below a fixed heading. No quoting is understood, so the first three cells must
// hold no comma. A number that does not parse, an empty line included, makes std::stoul throw and
// fails the test.
std::vector<TruthPair> read_truth(const std::string& text) {
    std::vector<TruthPair> pairs;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "new_record,old_record,class,edits");
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        TruthPair p;
        std::string a, b;
        std::getline(cells, a, ',');
        std::getline(cells, b, ',');
        std::getline(cells, p.kind, ',');
        // Without a delimiter this takes the rest of the line, so the edits stay in one piece; for
        // "3,30,identical," it is empty.
        std::getline(cells, p.edits);
        p.new_record = std::stoul(a);
        p.old_record = std::stoul(b);
        pairs.push_back(p);
    }
    return pairs;
}

std::vector<std::string> split_words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Checks each row of the three truth files against the two records it names. The claims differ by
// class: what must agree, what must differ, and for duplicates which fields the listed edits may
// have touched.
TEST_F(BenchGen, LikelyBoardsPlantWhatTheirTruthSays) {
    ASSERT_EQ(run_gen("--out l --likely --seed 7 --signups 3000 --index 4000 --candidates 2000"), 0);
    ASSERT_EQ(run_gen("--out m --likely --seed 7 --signups 3000 --index 4000 --candidates 2000"), 0);
    for (const char* name : {"hostsys/BBSSUP.TXT", "userid.dta", "userid.dup", "truth.csv",
                             "truth-candidates.csv", "truth-within.csv"})
        EXPECT_EQ(read_file(std::string("l/") + name), read_file(std::string("m/") + name)) << name;
    // A --likely board comes without the user data report, unlike the other boards.
    EXPECT_FALSE(std::filesystem::exists("l/USERDAT.RPT"));

    auto signups = read_signups("l/hostsys/BBSSUP.TXT");
    auto index = read_records<IndexRecord>("l/userid.dta");
    auto candidates = read_records<IndexRecord>("l/userid.dup");
    ASSERT_EQ(signups.size(), 3000u);
    ASSERT_EQ(index.size(), 4000u);
    ASSERT_EQ(candidates.size(), 2000u);
    for (const IndexRecord& r : index) {
        auto phone4 = phone4_of(field(r.phone));
        EXPECT_EQ(field(r.phone4), std::string_view(phone4.data(), 4));
    }

    // The three boards as (new side, old side) records in index layout.
    std::vector<IndexRecord> applicants(signups.size());
    // Brings the sign-ups into index layout, with the user id as the name, so one loop can check
    // all three boards. The lengths 29, 8 and 15 are those of the index fields.
    for (std::size_t i = 0; i < signups.size(); ++i) {
        IndexRecord& a = applicants[i];
        std::memcpy(a.name, signups[i].user_id, 29);
        std::memcpy(a.name_line2, signups[i].name_line2, 29);
        std::memcpy(a.birthday, signups[i].birthday, 8);
        std::memcpy(a.address, signups[i].address, 29);
        std::memcpy(a.address_line2, signups[i].address_line2, 29);
        std::memcpy(a.phone, signups[i].phone, 15);
    }
    const std::string catalogue[] = {
        "keyboard",  "insert",     "delete",     "transpose", "blank_insert", "blank_drop",
        "misread",   "respell",    "abbreviate", "swap_words", "moved",       "new_handle",
        "digit_slip", "day_month", "year_off",   "separator", "area_code",    "blank"};
    const std::string fields[] = {"name",    "name_line2",    "birthday",
                                  "address", "address_line2", "phone"};
    // Both tallies run over all three boards together; the loops at the end ask for each class and
    // each edit once somewhere, not once in every board.
    std::map<std::string, int> classes, kinds;
    struct Board {
        const char* truth;
        const std::vector<IndexRecord>* news;
    } boards[] = {{"l/truth.csv", &applicants},
                  {"l/truth-candidates.csv", &candidates},
                  {"l/truth-within.csv", &index}};
    for (const Board& board : boards) {
        SCOPED_TRACE(board.truth);
        auto pairs = read_truth(read_file(board.truth));
        // Without a minimum of rows the checks below could pass on a nearly empty truth file.
        EXPECT_GT(pairs.size(), 30u);
        for (const TruthPair& p : pairs) {
            SCOPED_TRACE(std::to_string(p.new_record) + "," + std::to_string(p.old_record));
            // These have to stop the test, not merely note a failure: the numbers become indexes
            // just below, and 0 would turn into a huge one after the subtraction.
            ASSERT_GE(p.new_record, 1u);
            ASSERT_LE(p.new_record, board.news->size());
            ASSERT_GE(p.old_record, 1u);
            ASSERT_LE(p.old_record, index.size());
            const IndexRecord& n = (*board.news)[p.new_record - 1];
            const IndexRecord& o = index[p.old_record - 1];
            // Counted before any row is passed over, so every class in the files reaches the
            // tally.
            ++classes[p.kind];
            // When the index is compared with itself the earlier record is the old one. That lists
            // a pair in one order only and never a record with itself.
            if (board.news == &index) {
                EXPECT_LT(p.old_record, p.new_record);
            }
            // A pair with another account of the user, or of the user who came back with a
            // household member, twin or namesake, has the edits between them.
            if (p.edits.find("other_account") != std::string::npos && p.kind != "duplicate" &&
                p.kind != "identical")
                continue;
            if (p.kind == "identical") {
                EXPECT_EQ(std::memcmp(n.bytes(), o.bytes(), sizeof n), 0);
            }
            // Both classes share the address and phone under different names; the birthday tells
            // them apart, equal for a twin and different for a household member.
            if (p.kind == "household" || p.kind == "twin") {
                EXPECT_EQ(field(n.address), field(o.address));
                EXPECT_EQ(field(n.phone), field(o.phone));
                EXPECT_NE(field(n.name), field(o.name));
                EXPECT_EQ(p.kind == "twin", field(n.birthday) == field(o.birthday));
            }
            if (p.kind == "namesake") {
                EXPECT_EQ(field(n.name), field(o.name));
            }
            // Only the new record's birthday and phone are looked at; the old record may hold
            // both.
            if (p.kind == "blank") {
                EXPECT_TRUE(blank(field(n.birthday)) && blank(field(n.phone)));
            }
            if (p.kind != "duplicate")
                continue;
            // 1 to 4 edits from the catalogue, each to a field it names; a pair with no edit
            // to a field has that field as it was.
            auto words = split_words(p.edits);
            // "other_account" is a mark at the end of the list and has no colon. It is taken off
            // before the loop below, which wants every word to be edit:field. The test for an
            // empty list guards back().
            bool other = !words.empty() && words.back() == "other_account";
            if (other)
                words.pop_back();
            EXPECT_GE(words.size(), 1u);
            // The limit of four edits holds for a direct copy; a pair between two accounts of one
            // user may list more.
            if (!other) {
                EXPECT_LE(words.size(), 4u);
            }
            std::set<std::string> edited;
            for (const std::string& w : words) {
                // "keyboard:name" splits into the edit "keyboard" and the field "name". A word
                // without a colon stops the test, since both halves are needed.
                auto colon = w.find(':');
                ASSERT_NE(colon, std::string::npos) << w;
                EXPECT_NE(std::find(std::begin(catalogue), std::end(catalogue), w.substr(0, colon)),
                          std::end(catalogue)) << w;
                EXPECT_NE(std::find(std::begin(fields), std::end(fields), w.substr(colon + 1)),
                          std::end(fields)) << w;
                edited.insert(w.substr(colon + 1));
                ++kinds[w.substr(0, colon)];
            }
            // For another account the words have been checked and tallied, but the fields are not
            // compared.
            if (other)
                continue;
            // Four fields are held to this; edits to the second lines of name and address are
            // checked by name only.
            if (!edited.count("name")) {
                EXPECT_EQ(field(n.name), field(o.name));
            }
            if (!edited.count("birthday")) {
                EXPECT_EQ(field(n.birthday), field(o.birthday));
            }
            if (!edited.count("phone")) {
                EXPECT_EQ(field(n.phone), field(o.phone));
            }
            if (!edited.count("address")) {
                EXPECT_EQ(field(n.address), field(o.address));
            }
            // Never at the first character, but for a field replaced or left blank.
            bool replaced = std::count(words.begin(), words.end(), "new_handle:name") ||
                            std::count(words.begin(), words.end(), "swap_words:name");
            // A new handle or swapped words may change the first letter, as JANE DOE to DOE JANE
            // does; other edits to a name must leave it alone.
            if (edited.count("name") && !replaced) {
                EXPECT_EQ(n.name[0], o.name[0]);
            }
        }
    }
    for (const char* c : {"duplicate", "identical", "household", "twin", "namesake", "blank"})
        EXPECT_GT(classes[c], 0) << c;
    for (const std::string& k : catalogue)
        EXPECT_GT(kinds[k], 0) << k;
}

} // namespace

namespace {

// bench/score_likely.py on a tiny fake run: four true pairs, two hard negatives.
const std::string score_truth = "new_record,old_record,class,edits\n"
                                "1,10,duplicate,keyboard:name digit_slip:phone\n"
                                "2,20,duplicate,moved:address\n"
                                "3,30,identical,\n"
                                "4,40,household,\n"
                                "5,50,namesake,\n"
                                "6,60,duplicate,keyboard:address other_account\n";

// Builds a pair list in the layout the scorer reads. A row gives the first six cells, and the 24
// others are filled in: old and new text, level and weight for each of six fields.
std::string fake_csv(const std::vector<std::string>& rows) {
    std::string text = "band,score,new_record,old_record,new_name,old_name";
    for (const char* f : {"name", "name_line2", "birthday", "phone", "address", "address_line2"})
        for (const char* c : {"_new", "_old", "_level", "_weight"})
            text += std::string(",") + f + c;
    text += "\r\n";
    for (const std::string& row : rows) {
        text += row;
        // The cells go round in fours: new text, old text, level, weight. The texts hold a comma
        // within quotes, so a reader that merely splits at commas would lose its place.
        for (int i = 0; i < 24; ++i)
            text += i % 4 == 2 ? ",same" : i % 4 == 3 ? ",100" : ",\"A, B\"";
        text += "\r\n";
    }
    return text;
}

// Finds the script relative to this source file, two directories up and then in bench, so the
// source tree and python3 must be present when the test runs. A failure is noted with the script's
// error text, and the output is still returned.
std::string run_scorer(const std::string& args) {
    auto read_file = [](const std::string& name) { return ScratchDir::read_file(name); };
    std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "bench" / "score_likely.py")
            .string();
    std::string command = "python3 " + script + " " + args + " >score.out 2>score.err";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file("score.err");
    return read_file("score.out");
}

TEST_F(BenchGen, ScorerCountsBandsKindsAndHardNegatives) {
    write_file("truth.csv", score_truth);
    // (6,60) is missed; (4,40) a household and (7,70) a pair of strangers reported.
    write_file("pairs.csv", fake_csv({"LIKELY,25.10,1,10,X,Y", "LIKELY,18.00,4,40,X,Y",
                                      "REVIEW,3.00,2,20,X,Y", "REVIEW,1.50,7,70,X,Y",
                                      "LIKELY,22.00,3,30,X,Y"}));
    // Duplicates and identical pairs are the true ones: (1,10), (2,20), (3,30), (6,60). LIKELY
    // holds three pairs, two of them true, so precision is 2/3, recall 2/4 and F1 0.5714. With
    // REVIEW it is three true of five: 3/5, 3/4 and 0.6667.
    std::string table = run_scorer("--truth truth.csv pairs.csv --curve curve.csv");
    for (const char* line : {
             "true pairs in the truth file: 4",
             "| LIKELY | 3 | 2 | 1 | 2 | 0.6667 | 0.5000 | 0.5714 |",
             "| LIKELY+REVIEW | 5 | 3 | 2 | 1 | 0.6000 | 0.7500 | 0.6667 |",
             "| keyboard | 2 | 0.5000 | 0.5000 |",
             "| digit_slip | 1 | 1.0000 | 1.0000 |",
             "| moved | 1 | 0.0000 | 1.0000 |",
             "| identical | 1 | 1.0000 | 1.0000 |",
             "| other_account | 1 | 0.0000 | 0.0000 |",
             "| household | 1 | 1 | 1 |",
             "| namesake | 1 | 0 | 0 |",
             "| twin | 0 | 0 | 0 |",
             "| unlisted | - | 0 | 1 |",
         })
        EXPECT_NE(table.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << table;
    // One row per score, from the highest down, though the rows were given out of order. At 22 two
    // of two pairs are true; at 18 the household joins and precision falls to 2/3; at 3 the third
    // true pair lifts recall to 3/4.
    EXPECT_EQ(read_file("curve.csv"), "threshold,precision,recall,f1\n"
                                           "25.1,1.000000,0.250000,0.400000\n"
                                           "22,1.000000,0.500000,0.666667\n"
                                           "18,0.666667,0.500000,0.571429\n"
                                           "3,0.750000,0.750000,0.750000\n"
                                           "1.5,0.600000,0.750000,0.666667\n");

    // The same pairs in likedup.rpt: each pair's first two lines name its records.
    std::string rpt = "LIKELY DUPLICATE REPORT FOR 12-31-2026\r\n \r\nLIKELY pairs\r\n \r\n";
    // The bar is only this test's mark between the first line of a pair and the old record's
    // number; it does not reach the report.
    for (const char* pair : {"LIKELY    25.10 New user 1: X|10", "LIKELY    22.00 New user 3: X|30",
                             "LIKELY    18.00 New user 4: X|40", "REVIEW     3.00 New user 2: X|20",
                             "REVIEW     1.50 New user 7: X|70"}) {
        // The "score  9" line differs from the score in the pair's first line, so equal results
        // below show which of the two is read.
        std::string p = pair;
        rpt += p.substr(0, p.find('|')) + "\r\n                Old user " +
               p.substr(p.find('|') + 1) + ": Y\r\n  prior      -12.29\r\n  score  9\r\n \r\n";
    }
    // The closing totals begin with the band names as well and must not be taken for pairs.
    rpt += "LIKELY pairs: 3\r\nREVIEW pairs: 2\r\n";
    write_file("likedup.rpt", rpt);
    EXPECT_EQ(run_scorer("--truth truth.csv likedup.rpt --curve curve2.csv"), table);
    EXPECT_EQ(read_file("curve2.csv"), read_file("curve.csv"));

    // Inside one file a pair counts in either order, and once.
    write_file("within.csv", fake_csv({"LIKELY,9,10,1,X,Y", "LIKELY,9,1,10,X,Y"}));
    table = run_scorer("--within --truth truth.csv within.csv");
    EXPECT_NE(table.find("| LIKELY | 1 | 1 | 0 | 3 |"), std::string::npos) << table;
    // Without --within the order matters: (1,10) is true and (10,1) is a false one, so the same
    // two rows now count as two reported pairs.
    table = run_scorer("--truth truth.csv within.csv");
    EXPECT_NE(table.find("| LIKELY | 2 | 1 | 1 | 3 |"), std::string::npos) << table;
}

// bench/fit_likely.py end to end on two small boards: the shares, the scales, the F1 of each
// board; seeds kept for evaluation are refused.
TEST_F(BenchGen, FitLikelyPrintsSharesScalesAndF1) {
    std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "bench" / "fit_likely.py")
            .string();
    // The two macros are string literals joined to their neighbours by the compiler, so the
    // programs' paths are fixed when the test is built.
    std::string common = "python3 " + script + " . --program " SIGNUPKIT_LIKELYDUPS
                         " --gen " SIGNUPKIT_GEN " --dir .";
    // A board is written as new records, index records and seed: 1000,2000,6 comes back as
    // "1000x2000 seed 6". The star in the expected output goes with the --board one and is absent
    // from the --check one.
    int status = std::system((common + " --board 2000,2000,5 --check 1000,2000,6 >fit.out 2>fit.err").c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file("fit.err");
    std::string out = read_file("fit.out");
    for (const char* line : {"Shares of the true pairs by level (m)", "  name     ", "  address  ",
                             "F1 of LIKELY+REVIEW, now and with the scales", "  2000x2000 seed 5 *",
                             "  1000x2000 seed 6   "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // Seed 1001 belongs to the seeds kept back, so the script must refuse it with exit code 2 and
    // say why.
    status = std::system((common + " --board 2000,2000,1001 >fit.out 2>fit.err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_NE(read_file("fit.err").find("kept for evaluation"), std::string::npos);
}

} // namespace
