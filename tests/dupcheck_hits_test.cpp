// The hit enumeration against the nested loop, called directly on generated files: the same
// hits, in the same order, with the same record bytes, under budgets small enough that every
// way of running is taken (index tables, outer chunks, spilled runs, chunks cut smaller).

#include "blocks.h"
#include "e2e.h"
#include "hits.h"
#include "key_runs.h"
#include "memory_budget.h"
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
#include <unordered_map>

using namespace signupkit;
namespace fs = std::filesystem;

namespace {

// A hit as seen by the sink; the records' bytes by their hash, so that hundreds of thousands
// of hits fit in the test.
struct Seen {
    std::uint64_t outer, inner;
    DupTest test;
    std::size_t outer_bytes, inner_bytes;
    bool operator==(const Seen& o) const {
        return std::tie(outer, inner, test, outer_bytes, inner_bytes) ==
               std::tie(o.outer, o.inner, o.test, o.outer_bytes, o.inner_bytes);
    }
};
std::size_t hash_of(const char* bytes, std::size_t count) {
    return std::hash<std::string_view>{}(std::string_view(bytes, count));
}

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

    // nullopt: the nested loop; otherwise the enumeration with that budget (`ran` tells how).
    std::vector<Seen> signup_hits(std::optional<std::size_t> budget, ScreeningRun* ran = nullptr) {
        signupkit::Run files("test");
        auto signups = SignupFile::open(files, signup_read_length_dups);
        auto index = IndexFile::open(files, "userid.dta");
        std::vector<Seen> seen;
        auto sink = [&](const SignupHit& h) {
            seen.push_back({h.signup_number, h.index_number, h.test,
                            hash_of(h.signup.bytes(), sizeof(SignupRecord)),
                            hash_of(h.index.bytes(), sizeof(IndexRecord))});
        };
        if (budget) {
            ScreeningRun run = for_each_signup_hit(signups, index, sink, *budget);
            if (ran)
                *ran = run;
        } else {
            for_each_signup_hit_nested(signups, index, sink);
        }
        return seen;
    }
    std::vector<Seen> candidate_hits(std::optional<std::size_t> budget,
                                     ScreeningRun* ran = nullptr) {
        signupkit::Run files("test");
        auto index = IndexFile::open(files, "userid.dta");
        auto candidates = IndexFile::open(files, "userid.dup");
        std::vector<Seen> seen;
        auto sink = [&](const CandidateHit& h) {
            seen.push_back({h.candidate_number, h.index_number, h.test,
                            hash_of(h.candidate.bytes(), sizeof(IndexRecord)),
                            hash_of(h.index.bytes(), sizeof(IndexRecord))});
        };
        if (budget) {
            ScreeningRun run = for_each_candidate_hit(candidates, index, sink, *budget);
            if (ran)
                *ran = run;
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
        shape(record, signup_fields);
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
        shape(record, index_fields);
        if (m_mode == 2 || m_mode == 3) // the stored phone4 field itself
            record.replace(field_named(index_fields, "phone4").offset, 4,
                           m_mode == 2 ? std::string("4567") : noise(4));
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
    // Applies the mode to the birthday, phone and address fields of a record of this layout.
    void shape(std::string& record, std::span<const RecordField> fields) {
        std::size_t birthday = field_named(fields, "birthday").offset;
        std::size_t phone = field_named(fields, "phone").offset;
        std::size_t address = field_named(fields, "address").offset;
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

namespace {
// Tallies of the ways the enumeration ran, so that a test can show each was taken.
struct Ways {
    std::size_t index_tables = 0, outer_tables = 0, several_chunks = 0, spills = 0, cuts = 0;
    void count(const ScreeningRun& run) {
        index_tables += run.tables == ScreeningRun::Tables::Index;
        outer_tables += run.tables == ScreeningRun::Tables::Outer;
        several_chunks += run.chunks > 1;
        spills += run.spilled_runs > 0;
        cuts += run.cut_chunks > 0;
    }
};
// From 1 byte (one outer record per chunk, one index record per block, no room to spill)
// up to the programs' default.
constexpr std::size_t budgets[] = {1, 2000, 6000, 40000, default_screening_budget};
} // namespace

TEST_F(Screening, EveryBudgetEqualsTheNestedLoopOnGeneratedFiles) {
    Ways ways;
    std::size_t total_hits = 0;
    for (unsigned seed = 1; seed <= 160; ++seed) {
        int mode = static_cast<int>(seed % 4);
        SCOPED_TRACE("seed " + std::to_string(seed) + " mode " + std::to_string(mode));
        Generator gen(seed, mode);
        // Half the boards have the smaller index, so that both sides get the tables.
        bool small_index = seed % 8 < 4;
        std::string signups = gen.file(true, gen.below(small_index ? 40 : 9));
        std::string index = gen.file(false, gen.below(small_index ? 6 : 60));
        std::string candidates = gen.file(false, gen.below(small_index ? 60 : 12));
        board.write(board.hostsys / "bbssup.txt", signups);
        board.write("userid.dta", index);
        board.write("userid.dup", candidates);

        std::vector<Seen> nested_signups = signup_hits(std::nullopt);
        std::vector<Seen> nested_candidates = candidate_hits(std::nullopt);
        total_hits += nested_signups.size() + nested_candidates.size();
        for (std::size_t budget : budgets) {
            SCOPED_TRACE("budget " + std::to_string(budget));
            ScreeningRun run;
            std::vector<Seen> seen = signup_hits(budget, &run);
            ASSERT_EQ(seen, nested_signups)
                << seen.size() << " hits, " << nested_signups.size() << " nested";
            ways.count(run);
            seen = candidate_hits(budget, &run);
            ASSERT_EQ(seen, nested_candidates)
                << seen.size() << " hits, " << nested_candidates.size() << " nested";
            ways.count(run);
        }
    }
    EXPECT_GT(total_hits, 10000u); // the pools make hits common
    EXPECT_GT(ways.index_tables, 0u);
    EXPECT_GT(ways.outer_tables, 0u);
    EXPECT_GT(ways.several_chunks, 0u);
    EXPECT_GT(ways.cuts, 0u);
}

TEST_F(Screening, ThousandsOfIdenticalKeys) {
    // Every record alike: n x m pairs, each on all three tests (indexdups: names differ). No
    // budget here has room for the hits of the whole outer side, in memory or in scratch: the
    // chunks are cut down to a few outer records, or to one.
    std::string signups, index, candidates;
    for (int i = 0; i < 30; ++i) {
        e2e::SignupFields f;
        f.user_id = "U" + std::to_string(i);
        signups += e2e::signup_record(f);
        candidates += e2e::index_record("C" + std::to_string(i), "", "", "", "", "", "    ");
    }
    for (int j = 0; j < 2000; ++j)
        index += e2e::index_record("I" + std::to_string(j), "", "", "", "", "", "    ");
    board.write(board.hostsys / "bbssup.txt", signups);
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
    std::vector<Seen> nested_signups = signup_hits(std::nullopt);
    std::vector<Seen> nested_candidates = candidate_hits(std::nullopt);
    ASSERT_EQ(nested_signups.size(), 30u * 2000u * 3u);
    ASSERT_EQ(nested_candidates.size(), 30u * 2000u * 3u);
    Ways ways;
    for (std::size_t budget : {std::size_t{6000}, std::size_t{60000}, std::size_t{1} << 20,
                               default_screening_budget}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        ScreeningRun run;
        EXPECT_TRUE(signup_hits(budget, &run) == nested_signups);
        ways.count(run);
        EXPECT_TRUE(candidate_hits(budget, &run) == nested_candidates);
        ways.count(run);
    }
    EXPECT_GT(ways.several_chunks, 0u);
    EXPECT_GT(ways.cuts, 0u);
}

TEST_F(Screening, SpilledRunsAndCutChunks) {
    // Each index user born on the day of one outer record: one hit per user, so that the
    // arena holds about as many hits as a scratch run of the same size. Small budgets spill a
    // run or two, then cut the chunk; hits of records cut away stay behind in the runs.
    auto day = [](int i) { return std::to_string(10000000 + i).substr(1); };
    std::string signups, index, candidates;
    for (int i = 1; i <= 300; ++i) {
        e2e::SignupFields f;
        f.user_id = "U" + std::to_string(i);
        f.birthday = day(i);
        f.address = "X" + std::to_string(i);
        signups += e2e::signup_record(f);
        candidates += e2e::index_record("C" + std::to_string(i), "", day(i),
                                        "X" + std::to_string(i), "", "", "CCCC");
    }
    for (int j = 0; j < 3000; ++j)
        index += e2e::index_record("I" + std::to_string(j), "", day(1 + j * 7 % 300),
                                   "Y" + std::to_string(j), "", "", "IIII");
    board.write(board.hostsys / "bbssup.txt", signups);
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
    std::vector<Seen> nested_signups = signup_hits(std::nullopt);
    std::vector<Seen> nested_candidates = candidate_hits(std::nullopt);
    ASSERT_EQ(nested_signups.size(), 3000u);
    ASSERT_EQ(nested_candidates.size(), 3000u);
    Ways ways;
    for (std::size_t budget : {std::size_t{20000}, std::size_t{60000}, std::size_t{150000}}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        ScreeningRun run;
        EXPECT_TRUE(signup_hits(budget, &run) == nested_signups);
        ways.count(run);
        EXPECT_TRUE(candidate_hits(budget, &run) == nested_candidates);
        ways.count(run);
    }
    EXPECT_GT(ways.spills, 0u);
    EXPECT_GT(ways.cuts, 0u);
}

TEST_F(Screening, ReportsOfEveryBudgetAreTheNestedLoops) {
    Generator gen(77, 0);
    std::string index;
    for (int j = 0; j < 200; ++j)
        index += gen.user();
    index += gen.user().substr(0, 60); // a tail: compared as a record
    board.write(board.hostsys / "bbssup.txt", gen.file(true, 25));
    board.write("userid.dta", index);
    board.write("userid.dup", gen.file(false, 25));

    auto reports = [&](std::optional<std::size_t> budget) {
        {
            signupkit::Run files("test");
            auto signups = SignupFile::open(files, signup_read_length_dups);
            auto dta = IndexFile::open(files, "userid.dta");
            auto dup = IndexFile::open(files, "userid.dup");
            auto possdup = TextWriter::open(files, "possdup.rpt", TextMode::Write);
            auto cuposdup = TextWriter::open(files, "cuposdup.rpt", TextMode::Write);
            SignupHitSink signup_sink = [&](const SignupHit& h) { write_signup_block(possdup, h); };
            CandidateHitSink candidate_sink = [&](const CandidateHit& h) {
                write_candidate_block(cuposdup, h);
            };
            if (budget) {
                for_each_signup_hit(signups, dta, signup_sink, *budget);
                for_each_candidate_hit(dup, dta, candidate_sink, *budget);
            } else {
                for_each_signup_hit_nested(signups, dta, signup_sink);
                for_each_candidate_hit_nested(dup, dta, candidate_sink);
            }
        }
        return std::pair(board.read("possdup.rpt"), board.read("cuposdup.rpt"));
    };
    auto nested = reports(std::nullopt);
    EXPECT_GT(nested.first.size(), 10000u);
    EXPECT_GT(nested.second.size(), 10000u);
    for (std::size_t budget : budgets) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        EXPECT_TRUE(reports(budget) == nested);
    }
}

TEST(KeyRuns, EveryKeyGivesItsRecordsInOrder) {
    // A table big enough that slots carry few tag bits (13), so that probes meet other keys
    // under the same tag; keys held by one record and runs of thousands side by side.
    constexpr std::uint32_t count = 400000;
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> common(50), rare(150000);
    for (auto& key : common)
        key = rng();
    for (auto& key : rare)
        key = rng();
    KeyRuns runs(count);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> expected;
    for (std::uint32_t j = 1; j <= count; ++j) {
        std::uint64_t key = j % 3 == 0 ? common[rng() % common.size()] : rare[rng() % rare.size()];
        runs.add(key);
        expected[key].push_back(j);
    }
    runs.finish();
    std::size_t singles = 0;
    for (const auto& [key, numbers] : expected) {
        std::span<const std::uint32_t> found = runs.find(key);
        ASSERT_EQ(std::vector<std::uint32_t>(found.begin(), found.end()), numbers);
        singles += numbers.size() == 1;
    }
    EXPECT_GT(singles, 10000u);
    for (int k = 0; k < 200000; ++k) {
        std::uint64_t key = rng();
        if (!expected.count(key)) {
            ASSERT_TRUE(runs.find(key).empty());
        }
    }
}

TEST(MemoryBudget, Sizes) {
    struct Case {
        const char* text;
        std::optional<std::size_t> size;
    } cases[] = {
        {"67108864", 67108864},
        {"64M", std::size_t{64} << 20},
        {"64m", std::size_t{64} << 20},
        {"64MiB", std::size_t{64} << 20},
        {"64MB", std::size_t{64} << 20},
        {"512K", std::size_t{512} << 10},
        {"2G", std::size_t{2} << 30},
        {"1T", std::size_t{1} << 40},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"0M", std::nullopt},
        {"M", std::nullopt},
        {"-5M", std::nullopt},
        {" 64M", std::nullopt},
        {"64M ", std::nullopt},
        {"64X", std::nullopt},
        {"64Mi", std::nullopt},
        {"1.5G", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9000000T", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_memory_size(c.text), c.size);
    }
}

TEST(MemoryBudget, CutToTheHostsLimits) {
    constexpr std::uint64_t mib = 1 << 20;
    struct Case {
        const char* name;
        std::optional<std::size_t> setting;
        MemoryLimits limits;
        std::size_t budget;
    } cases[] = {
        {"no limits: the default less the rest", std::nullopt, {}, 56 * mib},
        {"a setting", 200 * mib, {}, 192 * mib},
        {"address space: what is left beyond the mapped", std::nullopt,
         {.address_space = 40 * mib, .address_space_in_use = 6 * mib}, 26 * mib},
        {"address space wider than the setting", 32 * mib,
         {.address_space = 1024 * mib, .address_space_in_use = 6 * mib}, 24 * mib},
        {"address space already used up", std::nullopt,
         {.address_space = 6 * mib, .address_space_in_use = 7 * mib}, least_screening_budget},
        {"a group limit", std::size_t{64} << 30, {.group = 100 * mib}, 92 * mib},
        {"the tighter of both", std::nullopt,
         {.address_space = 50 * mib, .address_space_in_use = 10 * mib, .group = 30 * mib},
         22 * mib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screening_budget(c.setting, c.limits), c.budget);
    }
}

#ifndef _WIN32
TEST(MemoryBudget, ControlGroupLimits) {
    std::unordered_map<std::string, std::string> files = {
        {"/sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/memory.max", "garbage"},
        {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "104857600\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
    };
    auto read = [&](const std::string& path) -> std::optional<std::string> {
        auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    struct Case {
        const char* cgroups;
        std::optional<std::uint64_t> limit;
    } cases[] = {
        {"0::/user.slice/job\n", 268435456}, // an ancestor's limit holds
        {"0::/\n", std::nullopt},
        {"4:memory:/box\n0::/\n", 104857600},
        {"3:cpu,memory:/box\n", 104857600},
        {"4:memory:/\n", std::nullopt}, // v1's "no limit" is a huge number
        {"5:cpu:/box\n", std::nullopt},
        {"0::/elsewhere\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cgroups);
        EXPECT_EQ(cgroup_memory_limit(c.cgroups, read), c.limit);
    }
}
#endif
