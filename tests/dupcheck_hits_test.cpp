// The fast hit enumeration against the nested loop, called directly on generated files: the
// same hits, in the same order, with the same record bytes.

#include "blocks.h"
#include "e2e.h"
#include "hits.h"
#include "records.h"
#include "signup_file.h"
#include "test_host.h"
#include "text_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <tuple>

using namespace signupkit;
namespace fs = std::filesystem;

namespace {

struct Seen {
    std::uint64_t outer, inner;
    DupTest test;
    std::string outer_bytes, inner_bytes;
    bool operator==(const Seen& o) const {
        return std::tie(outer, inner, test, outer_bytes, inner_bytes) ==
               std::tie(o.outer, o.inner, o.test, o.outer_bytes, o.inner_bytes);
    }
};

// Runs the enumerations in a scratch board: c:\hostsys is drive/hostsys, the current
// directory is work/.
class Screening : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* drive = std::getenv("BBS_DRIVE_C"))
            m_old_drive = drive;
        m_old_cwd = fs::current_path();
        test_host::set_env("BBS_DRIVE_C", board.drive.string());
        fs::current_path(board.work);
    }
    void TearDown() override {
        fs::current_path(m_old_cwd);
        test_host::set_env("BBS_DRIVE_C", m_old_drive.value_or(""));
    }

    // nullopt: the nested loop; otherwise the fast path with that budget (`ran` tells which).
    std::vector<Seen> signup_hits(std::optional<std::size_t> budget, Enumeration* ran = nullptr) {
        auto signups = SignupFile::open(signup_read_length_dups);
        auto index = IndexFile::open("userid.dta");
        std::vector<Seen> seen;
        auto sink = [&](const SignupHit& h) {
            seen.push_back({h.signup_number, h.index_number, h.test,
                            std::string(h.signup.bytes(), sizeof(SignupRecord)),
                            std::string(h.index.bytes(), sizeof(IndexRecord))});
        };
        if (budget) {
            Enumeration e = for_each_signup_hit_fast(signups, index, sink, *budget);
            if (ran)
                *ran = e;
        } else {
            for_each_signup_hit_nested(signups, index, sink);
        }
        return seen;
    }
    std::vector<Seen> candidate_hits(std::optional<std::size_t> budget,
                                     Enumeration* ran = nullptr) {
        auto index = IndexFile::open("userid.dta");
        auto candidates = IndexFile::open("userid.dup");
        std::vector<Seen> seen;
        auto sink = [&](const CandidateHit& h) {
            seen.push_back({h.candidate_number, h.index_number, h.test,
                            std::string(h.candidate.bytes(), sizeof(IndexRecord)),
                            std::string(h.index.bytes(), sizeof(IndexRecord))});
        };
        if (budget) {
            Enumeration e = for_each_candidate_hit_fast(candidates, index, sink, *budget);
            if (ran)
                *ran = e;
        } else {
            for_each_candidate_hit_nested(candidates, index, sink);
        }
        return seen;
    }

    e2e::Board board;

private:
    std::optional<std::string> m_old_drive;
    fs::path m_old_cwd;
};

// Board data from small pools, so that many pairs share a key. Modes: 0 the pools; 1 every
// birthday blank; 2 every key the same (every pair hits on all three); 3 key fields of random
// bytes from blank, NUL and 'a'.
class Generator {
public:
    Generator(unsigned seed, int mode) : m_rng(seed), m_mode(mode) {}

    std::string signup() {
        e2e::SignupFields f;
        f.user_id = pick(names);
        f.address = pick(addresses);
        f.phone = pick(phones);
        f.birthday = pick(birthdays);
        std::string record = e2e::signup_record(f);
        shape(record, 216, 192, 105);
        return record;
    }

    std::string user() {
        std::string phone = pick(phones);
        std::string phone4;
        if (coin()) {
            auto p4 = phone4_of(e2e::pad(phone, 15));
            phone4.assign(p4.data(), 4);
        } else {
            phone4 = pick(phone4s);
        }
        std::string record = e2e::index_record(pick(names), "x", pick(birthdays), pick(addresses),
                                               "y", phone, phone4);
        shape(record, 58, 124, 66);
        if (m_mode == 2 || m_mode == 3) // the stored phone4 field itself
            record.replace(139, 4, m_mode == 2 ? std::string("4567") : noise(4));
        return record;
    }

    // n records then cut short by one of the lengths that matter.
    std::string file(bool signups, std::size_t n) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += signups ? signup() : user();
        static const std::size_t signup_cuts[] = {0, 0, 0, 1, 2, 3, 4, 500, 1000, 1017};
        static const std::size_t index_cuts[] = {0, 0, 0, 1, 50, 100, 142};
        if (n > 0)
            bytes.resize(bytes.size() -
                         (signups ? signup_cuts[m_rng() % 10] : index_cuts[m_rng() % 7]));
        return bytes;
    }

    std::size_t below(std::size_t n) { return m_rng() % n; }

private:
    const std::vector<std::string> names = {"ANN", "BOB", "ann", ""};
    const std::vector<std::string> birthdays = {"", "01/02/65", "12/31/99",
                                                std::string("01/02/6\0", 8)};
    const std::vector<std::string> phones = {"",
                                             "555-123-4567",
                                             "555-1234",
                                             "4567",
                                             "123456789012345",
                                             std::string(15, '\0'),
                                             "555 123 4567 "};
    const std::vector<std::string> phone4s = {"4567", "1234", "    ", "456 "};
    const std::vector<std::string> addresses = {"",         "123 Elm St", "123 elm st",
                                                "1234 Oak", "123",        "12",
                                                "   x",     "    y",      std::string("12\0", 3)};

    bool coin() { return m_rng() % 2; }
    std::string pick(const std::vector<std::string>& pool) { return pool[m_rng() % pool.size()]; }
    std::string noise(std::size_t width) {
        static const char alphabet[] = {' ', '\0', 'a'};
        std::string bytes(width, ' ');
        for (char& c : bytes)
            c = alphabet[m_rng() % 3];
        return bytes;
    }
    // Applies the mode to the birthday, phone and address fields at these offsets.
    void shape(std::string& record, std::size_t birthday, std::size_t phone, std::size_t address) {
        if (m_mode == 1)
            record.replace(birthday, 8, 8, ' ');
        if (m_mode == 2) {
            record.replace(birthday, 8, "01/02/65");
            record.replace(phone, 15, e2e::pad("555-123-4567", 15));
            record.replace(address, 29, e2e::pad("123 Elm St", 29));
        }
        if (m_mode == 3) {
            record.replace(birthday, 8, noise(8).substr(0, 2) + "      ");
            record.replace(phone, 15, noise(15));
            record.replace(address, 4, noise(4));
        }
    }

    std::mt19937 m_rng;
    int m_mode;
};

} // namespace

TEST_F(Screening, FastEqualsNestedOnGeneratedFiles) {
    std::size_t fast_runs = 0, total_hits = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        int mode = static_cast<int>(seed % 4);
        SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(mode));
        Generator gen(seed, mode);
        std::string signups = gen.file(true, gen.below(9));
        std::string index = gen.file(false, gen.below(30));
        std::string candidates = gen.file(false, gen.below(12));
        board.write(board.hostsys / "bbssup.txt", signups);
        board.write("userid.dta", index);
        board.write("userid.dup", candidates);

        Enumeration ran = Enumeration::Nested;
        std::vector<Seen> nested = signup_hits(std::nullopt);
        std::vector<Seen> fast = signup_hits(default_memory_budget, &ran);
        ASSERT_EQ(fast, nested) << fast.size() << " fast hits, " << nested.size() << " nested";
        fast_runs += ran == Enumeration::Fast;
        total_hits += nested.size();

        nested = candidate_hits(std::nullopt);
        fast = candidate_hits(default_memory_budget, &ran);
        ASSERT_EQ(fast, nested) << fast.size() << " fast hits, " << nested.size() << " nested";
        total_hits += nested.size();
    }
    EXPECT_EQ(fast_runs, 400u);
    EXPECT_GT(total_hits, 10000u); // the pools make hits common
}

TEST_F(Screening, DegenerateEveryPairHits) {
    // Every record alike: n x m pairs, each on all three tests (indexdups: names differ).
    std::string signups, index, candidates;
    for (int i = 0; i < 7; ++i) {
        e2e::SignupFields f;
        f.user_id = "U" + std::to_string(i);
        signups += e2e::signup_record(f);
        candidates += e2e::index_record("C" + std::to_string(i), "", "", "", "", "", "    ");
    }
    for (int j = 0; j < 11; ++j)
        index += e2e::index_record("I" + std::to_string(j), "", "", "", "", "", "    ");
    board.write(board.hostsys / "bbssup.txt", signups);
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
    std::vector<Seen> nested = signup_hits(std::nullopt);
    ASSERT_EQ(nested.size(), 7u * 11u * 3u);
    EXPECT_EQ(signup_hits(default_memory_budget), nested);
    nested = candidate_hits(std::nullopt);
    ASSERT_EQ(nested.size(), 7u * 11u * 3u);
    EXPECT_EQ(candidate_hits(default_memory_budget), nested);
}

TEST_F(Screening, BudgetTooSmallFallsBackToTheNestedLoopWithTheSameReport) {
    Generator gen(77, 0);
    std::string index;
    for (int j = 0; j < 200; ++j)
        index += gen.user();
    index += gen.user().substr(0, 60); // the tail is a record: 201 in the estimate
    board.write(board.hostsys / "bbssup.txt", gen.file(true, 25));
    board.write("userid.dta", index);
    board.write("userid.dup", gen.file(false, 25));
    std::uint64_t needed = fast_path_bytes(index.size());
    EXPECT_EQ(needed, fast_path_bytes(201 * 143));

    struct Way {
        const char* name;
        std::optional<std::size_t> budget;
        Enumeration expected;
    } ways[] = {
        {"nested", std::nullopt, Enumeration::Nested},
        {"fast, budget just enough", needed, Enumeration::Fast},
        {"fast, budget one byte short", needed - 1, Enumeration::Nested},
        {"fast, tiny budget", 1, Enumeration::Nested},
    };
    std::string signup_reports[4], candidate_reports[4];
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(ways[w].name);
        {
            auto signups = SignupFile::open(signup_read_length_dups);
            auto dta = IndexFile::open("userid.dta");
            auto dup = IndexFile::open("userid.dup");
            auto possdup = TextWriter::open("possdup.rpt", TextMode::Write);
            auto cuposdup = TextWriter::open("cuposdup.rpt", TextMode::Write);
            SignupHitSink signup_sink = [&](const SignupHit& h) { write_signup_block(possdup, h); };
            CandidateHitSink candidate_sink = [&](const CandidateHit& h) {
                write_candidate_block(cuposdup, h);
            };
            if (ways[w].budget) {
                EXPECT_EQ(for_each_signup_hit_fast(signups, dta, signup_sink, *ways[w].budget),
                          ways[w].expected);
                EXPECT_EQ(for_each_candidate_hit_fast(dup, dta, candidate_sink, *ways[w].budget),
                          ways[w].expected);
            } else {
                for_each_signup_hit_nested(signups, dta, signup_sink);
                for_each_candidate_hit_nested(dup, dta, candidate_sink);
            }
        }
        signup_reports[w] = board.read("possdup.rpt");
        candidate_reports[w] = board.read("cuposdup.rpt");
        EXPECT_EQ(signup_reports[w], signup_reports[0]);
        EXPECT_EQ(candidate_reports[w], candidate_reports[0]);
    }
    EXPECT_GT(signup_reports[0].size(), 10000u);
    EXPECT_GT(candidate_reports[0].size(), 10000u);
}
