// The benchmark data generator: same seed, same bytes; records of the right shape; a user data
// report that imports to the index it stands beside; and --distinct data whose only screening
// hits are the planted ones.

#include "records.h"
#include "scratch_dir.h"

#include <cstring>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

using namespace signupkit;

namespace {

const char* const data_files[] = {"hostsys/BBSSUP.TXT", "userid.dta", "USERDAT.RPT", "userid.dup",
                                  "board.inf",          "letter.txt", "letter2.txt"};

int run_gen(const std::string& args) {
    std::string command = std::string(SIGNUPKIT_GEN) + " " + args + " >gen.out 2>gen.err";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Record> std::vector<Record> read_records(const std::string& name) {
    std::string bytes = read_bytes(name);
    EXPECT_EQ(bytes.size() % sizeof(Record), 0u) << name;
    std::vector<Record> records(bytes.size() / sizeof(Record));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    return records;
}

std::vector<SignupRecord> read_signups(const std::string& name) {
    std::string bytes = read_bytes(name);
    EXPECT_EQ(bytes.size() % signup_record_length, 0u);
    std::vector<SignupRecord> records(bytes.size() / signup_record_length);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(records[i].bytes(), bytes.data() + i * signup_record_length,
                    sizeof(SignupRecord));
    return records;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text must end in CR LF";
    return lines;
}

std::string_view cut(const std::string& line, std::size_t first, std::size_t last) {
    if (line.size() < first)
        return {};
    return std::string_view(line).substr(first - 1, last - first + 1);
}

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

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
    EXPECT_NE(read_file("a/hostsys/BBSSUP.TXT"), read_file("c/hostsys/BBSSUP.TXT"));
    EXPECT_NE(read_file("a/userid.dta"), read_file("c/userid.dta"));
}

TEST_F(BenchGen, RealisticRecordsHaveTheirShapes) {
    ASSERT_EQ(run_gen("--out d --seed 5 --signups 200 --index 300 --candidates 250"), 0);

    auto signups = read_signups("d/hostsys/BBSSUP.TXT");
    ASSERT_EQ(signups.size(), 200u);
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
        EXPECT_TRUE(s.address[0] >= '1' && s.address[0] <= '9');
        EXPECT_FALSE(blank(field(s.user_id)));
    }

    auto index = read_records<IndexRecord>("d/userid.dta");
    auto candidates = read_records<IndexRecord>("d/userid.dup");
    ASSERT_EQ(index.size(), 300u);
    ASSERT_EQ(candidates.size(), 250u);
    for (const auto* file : {&index, &candidates})
        for (const IndexRecord& r : *file) {
            auto phone4 = phone4_of(field(r.phone));
            EXPECT_EQ(field(r.phone4), std::string_view(phone4.data(), 4)) << field(r.phone);
            EXPECT_EQ(field(r.phone4).find_first_not_of("0123456789"), std::string_view::npos);
            EXPECT_TRUE(is_date(field(r.birthday)));
        }

    // Some candidates are index users under another name: indexdups has hits to report.
    int copies = 0;
    for (const IndexRecord& c : candidates)
        for (const IndexRecord& r : index)
            copies += field(c.name) != field(r.name) && field(c.birthday) == field(r.birthday) &&
                      field(c.phone4) == field(r.phone4) &&
                      std::memcmp(c.address, r.address, 4) == 0;
    EXPECT_GT(copies, 0);

    for (const char* name : {"d/board.inf", "d/letter.txt", "d/letter2.txt"}) {
        std::string text = read_file(name);
        EXPECT_EQ(text.find('\x1a'), std::string::npos);
        EXPECT_GE(crlf_lines(text).size(), std::strcmp(name, "d/board.inf") == 0 ? 4u : 8u);
    }
}

TEST_F(BenchGen, UserDataReportImportsToTheIndex) {
    ASSERT_EQ(run_gen("--out r --seed 9 --signups 0 --index 120"), 0);
    auto lines = crlf_lines(read_file("r/USERDAT.RPT"));
    ASSERT_EQ(lines.size(), 120u * 13 + 1);
    EXPECT_EQ(lines.back().substr(0, 5), "Total");
    std::string imported;
    for (std::size_t b = 0; b < 120; ++b) {
        const std::string* block = &lines[b * 13];
        EXPECT_NE(block[0].substr(0, 5), "Total");
        EXPECT_NE(block[1].substr(0, 5), "Total");
        IndexRecord r;
        assign(r.name, cut(block[0], 12, 40));
        assign(r.name_line2, cut(block[1], 12, 40));
        assign(r.birthday, cut(block[2], 53, 60));
        assign(r.address, cut(block[3], 12, 40));
        assign(r.address_line2, cut(block[4], 12, 40));
        assign(r.phone, cut(block[6], 15, 29));
        auto phone4 = phone4_of(field(r.phone));
        std::memcpy(r.phone4, phone4.data(), 4);
        imported.append(r.bytes(), sizeof r);
    }
    EXPECT_EQ(imported, read_file("r/userid.dta"));
}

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
    EXPECT_EQ(run_gen("--help"), 0);
    EXPECT_NE(read_file("gen.out").find("--distinct"), std::string::npos);
}

} // namespace
