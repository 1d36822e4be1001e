/*
 * Tests fixed-length record access on real files in a scratch directory: sign-up records spaced
 * 1018 bytes apart and index records of 143 bytes. Most tests write a file of known fill, open it
 * through SignupFile or IndexFile, and compare the bytes, the counts and the end-of-input state
 * with values worked out from the file's length. Record numbers start at 1, so record n begins at
 * (n - 1) times the spacing. The last two tests need no file and check the field helpers alone.
 */
#include "records.h"
#include "scratch_dir.h"
#include "signup_file.h"
#include "stop.h"

#include <cstring>

using namespace signupkit;

using SignupFileTest = ScratchDir;

namespace {
std::string record_bytes(char fill, std::size_t length = 1018) {
    return std::string(length, fill);
}
} // namespace

TEST_F(SignupFileTest, EveryFileLengthReadsWithNulFill) {
    signupkit::Run run("test");
    // Three records of distinct fill, cut to every length from 0 to 3 records: a record reads
    // as the bytes the file holds of it, NULs after them; it is whole when all it reads is there.
    std::string full = record_bytes('1') + record_bytes('2') + record_bytes('3');
    for (std::size_t read_length : {signup_read_length, signup_read_length_dups}) {
        write_file("hostsys/bbssup.txt", full); // then cut shorter, a byte at a time
        // The test before the decrement lets the body run for every length from 3054 down to 0
        // without the unsigned counter wrapping inside it.
        for (std::size_t length = full.size() + 1; length-- > 0;) {
            SCOPED_TRACE(testing::Message() << "read " << read_length << ", length " << length);
            std::filesystem::resize_file("hostsys/bbssup.txt", length);
            auto file = SignupFile::open(run, read_length);
            EXPECT_FALSE(file.end_of_input());
            SignupRecord record;
            // Record 4 starts at byte 3054, past the end at every length, so a read that finds
            // nothing is tried each time.
            for (std::uint64_t n = 1; n <= 4; ++n) {
                SCOPED_TRACE(n);
                ReadResult result = file.read(n, record);
                std::size_t start = (n - 1) * 1018;
                // With 2536 bytes and a read length of 1015, record 3 starts at 2036 and has 500
                // bytes. The comparison comes first because length - start would wrap for a record
                // past the end.
                std::size_t available = length > start ? std::min(length - start, read_length) : 0;
                EXPECT_EQ(result.bytes, available);
                EXPECT_EQ(result.whole, available == read_length);
                // Reading exactly up to the last byte is not end of input; the state turns true
                // when a read comes up short.
                EXPECT_EQ(file.end_of_input(), available < read_length);
                std::string expected(available, static_cast<char>('0' + n));
                // The same record object serves all four reads, so comparing its full size also
                // shows that no bytes of an earlier record are left behind the new ones.
                expected.resize(sizeof record, '\0');
                ASSERT_EQ(std::string_view(record.bytes(), sizeof record), expected);
                // The view gives the same, the bytes past the read length aside.
                auto [viewed, in_place] = file.view(n);
                EXPECT_EQ(viewed.bytes, result.bytes);
                EXPECT_EQ(viewed.whole, result.whole);
                EXPECT_EQ(file.end_of_input(), available < read_length);
                EXPECT_EQ(std::string_view(in_place.bytes(), read_length),
                          std::string_view(record.bytes(), read_length));
            }
            // Reading record 1 again makes the end-of-input state false again.
            if (length >= read_length) {
                // The reads of record 4 left the state true. A file shorter than the read length
                // is left out, as record 1 would come up short there too.
                file.read(1, record);
                EXPECT_FALSE(file.end_of_input());
            }
        }
    }
}

TEST_F(SignupFileTest, ViewsAcrossReadAheadBlocksGiveWhatReadGives) {
    signupkit::Run run("test");
    // Enough records of distinct bytes to fill several read-ahead blocks, the last one short.
    constexpr int count = 700;
    std::string bytes;
    // Each record's pattern is shifted by 7 from the one before, modulo 53, so bytes taken from a
    // neighbouring record do not match. The pattern comes round again after 53 records.
    for (int n = 0; n < count; ++n)
        for (std::size_t i = 0; i < 1018; ++i)
            bytes += static_cast<char>('A' + (n * 7 + i) % 53);
    // Leaves 618 bytes of record 700, fewer than a read asks for.
    bytes.resize(bytes.size() - 400);
    write_file("hostsys/bbssup.txt", bytes);
    auto file = SignupFile::open(run);
    SignupRecord record;
    for (int pass = 0; pass < 2; ++pass) { // forward, then backward
        for (int k = 1; k <= count + 1; ++k) {
            // The second pass runs from 701 down to 1, so it starts past the end and then enters
            // each block from its far side.
            std::uint64_t n = pass == 0 ? k : count + 2 - k;
            SCOPED_TRACE(n);
            ReadResult result = file.read(n, record);
            auto [viewed, in_place] = file.view(n);
            ASSERT_EQ(viewed.bytes, result.bytes);
            ASSERT_EQ(viewed.whole, result.whole);
            ASSERT_EQ(std::string_view(in_place.bytes(), signup_read_length),
                      std::string_view(record.bytes(), signup_read_length));
        }
    }
}

TEST_F(SignupFileTest, EmptyRecordTest) {
    // In this table a head is empty when neither of its two bytes is a digit from 1 to 9: "-0" and
    // "AB" are empty, "05" and "A1" are not.
    struct Case {
        std::string head;
        bool empty;
    } cases[] = {
        {"00", true}, {"0 ", true},  {"  ", true},  {"AB", true},  {std::string(2, '\0'), true},
        {"-0", true}, {" 7", false}, {"10", false}, {"A1", false}, {"05", false},
        {"9x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        SignupRecord record{};
        std::memcpy(record.record_head, c.head.data(), 2);
        EXPECT_EQ(is_empty_record(record), c.empty);
    }
}

TEST_F(SignupFileTest, MissingFileIsCreatedAndMissingDirectoryStops) {
    signupkit::Run run("test");
    {
        auto file = SignupFile::open(run);
        SignupRecord record;
        EXPECT_TRUE(file.read(1, record).found_nothing());
        EXPECT_TRUE(file.end_of_input());
        // The read that found nothing filled the record with NULs, and a head of two NULs counts
        // as empty.
        EXPECT_TRUE(is_empty_record(record));
    }
    EXPECT_TRUE(std::filesystem::exists("hostsys/bbssup.txt"));
    std::filesystem::remove_all("hostsys");
    try {
        auto file = SignupFile::open(run);
        // Without this the test would pass when open throws nothing.
        FAIL() << "opened";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::PathNotFound);
        // The stop carries the DOS path, not the scratch directory's relative one.
        EXPECT_EQ(stop.name, "c:\\hostsys\\bbssup.txt");
    }
}

TEST_F(SignupFileTest, BadRecordNumber) {
    signupkit::Run run("test");
    auto file = SignupFile::open(run);
    SignupRecord record;
    try {
        // Zero is the number just below the first record and must stop the read, not count as an
        // empty record.
        file.read(0, record);
        FAIL();
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, StopKind::BadRecordNumber);
    }
}

using IndexFileTest = ScratchDir;

TEST_F(IndexFileTest, TailIsOverwrittenAndCountedOut) {
    signupkit::Run run("test");
    write_file("userid.dta", std::string(143, 'a') + std::string(143, 'b') + std::string(14, 'c'));
    auto index = IndexFile::open(run, "userid.dta");
    // The 300 bytes are two whole records and a tail of 14, and the tail is not counted: 300 / 143
    // + 1 = 3.
    EXPECT_EQ(index.first_free_record_number(), 3u);
    IndexRecord record;
    ReadResult third = index.read(3, record);
    EXPECT_EQ(third.bytes, 14u);
    EXPECT_TRUE(third.came_up_short());
    EXPECT_EQ(std::string(record.bytes(), 143), std::string(14, 'c') + std::string(129, '\0'));
    // Past the end the record is still cleared, so the tail bytes of the read before do not linger
    // in it.
    EXPECT_TRUE(index.read(4, record).found_nothing());
    EXPECT_EQ(std::string(record.bytes(), 143), std::string(143, '\0'));
    std::memset(record.bytes(), 'z', 143);
    index.write(3, record);
    // Closed first, so that the comparison sees what has reached the file. The write at record 3
    // replaces the tail and makes the file 429 bytes long.
    index.file().close();
    EXPECT_EQ(read_file("userid.dta"),
              std::string(143, 'a') + std::string(143, 'b') + std::string(143, 'z'));
}

TEST_F(IndexFileTest, WritingLowRecordsKeepsTheRest) {
    signupkit::Run run("test");
    std::string five;
    for (char c = '1'; c <= '5'; ++c)
        five += std::string(143, c);
    write_file("userid.dta", five);
    {
        // The name differs from the file's in letter case alone, and the final comparison shows
        // that the existing file was the one updated.
        auto index = IndexFile::open(run, "USERID.DTA");
        IndexRecord record;
        for (std::uint64_t n = 1; n <= 3; ++n) {
            std::memset(record.bytes(), 'a' + static_cast<int>(n), 143);
            index.write(n, record);
        }
        // A read after writes sees them.
        index.read(2, record);
        EXPECT_EQ(record.name[0], 'c');
    }
    // Records 4 and 5 keep their fill: writing neither truncates the file nor starts it afresh.
    EXPECT_EQ(read_file("userid.dta"), std::string(143, 'b') + std::string(143, 'c') +
                                           std::string(143, 'd') + std::string(143, '4') +
                                           std::string(143, '5'));
}

TEST_F(IndexFileTest, ReadBackAfterAWriteSeesItNotTheReadAhead) {
    signupkit::Run run("test");
    std::string five;
    for (char c = '1'; c <= '5'; ++c)
        five += std::string(143, c);
    write_file("userid.dta", five);
    auto index = IndexFile::open(run, "userid.dta");
    IndexRecord record;
    index.read(2, record); // reads the whole file ahead
    EXPECT_EQ(record.name[0], '2');
    std::memset(record.bytes(), 'w', 143);
    index.write(2, record);
    index.write(6, record); // past the end of what was read ahead
    // Mixes written and untouched records, out of order, so stale read-ahead shows as the old fill
    // and an overreaching write as a stray 'w'.
    for (auto [n, fill] : {std::pair{2, 'w'}, {3, '3'}, {6, 'w'}, {1, '1'}}) {
        SCOPED_TRACE(n);
        // Cleared so that a read which stores nothing cannot pass on bytes left from the write or
        // the previous turn.
        std::memset(record.bytes(), 0, 143);
        index.read(n, record);
        EXPECT_EQ(std::string(record.bytes(), 143), std::string(143, fill));
        const char* view = index.file().view(n, 143);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(std::string(view, 143), std::string(143, fill));
    }
}

TEST_F(IndexFileTest, MissingIndexIsCreatedEmpty) {
    signupkit::Run run("test");
    auto index = IndexFile::open(run, "userid.dup");
    EXPECT_EQ(index.first_free_record_number(), 1u);
    EXPECT_TRUE(std::filesystem::exists("userid.dup"));
}

TEST(Records, FixedWidthAssignment) {
    IndexRecord record;
    assign(record.name, std::string(35, 'n'));
    EXPECT_EQ(field(record.name), std::string(29, 'n'));
    assign(record.name, "abc");
    EXPECT_EQ(field(record.name), "abc" + std::string(26, ' '));
    // An empty text still overwrites the whole field, leaving nothing of "abc".
    assign(record.name, "");
    EXPECT_EQ(field(record.name), std::string(29, ' '));
    // The explicit length keeps the NULs in the string; they are copied as data and only the
    // missing fourth place gets a blank.
    assign(record.phone4, std::string("\0 \0", 3));
    EXPECT_EQ(field(record.phone4), std::string("\0 \0 ", 4));
}

// Each row fits one rule: drop the trailing blanks, then take the four characters that end at the
// last one left, but never end before the seventh place. "555123" ends at place 6, so places 4 to
// 7 give "123 "; "123456789" ends at 9 and gives "6789".
TEST(Records, Phone4Rule) {
    struct Case {
        std::string phone, phone4;
    } cases[] = {
        {"5551234        ", "1234"}, // seven digits, 8 blanks
        {"55512345678901 ", "8901"}, // fourteen characters, one blank
        {"555123456789012", "9012"}, // no blank at the end
        {"555123         ", "123 "}, // six digits, nine blanks
        {std::string(15, ' '), "    "},
        {std::string(15, '\0'), std::string(4, '\0')},
        {"12345678       ", "5678"},
        {"555-12 4567    ", "4567"}, // blanks inside do not matter
        {std::string("555-123-4567\0  ", 15), std::string("567\0", 4)}, // NUL ends the run
        {"1              ", "    "},
        {"12             ", "    "},
        {"123456789      ", "6789"},
        {"12345678901    ", "8901"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        auto p = phone4_of(c.phone);
        EXPECT_EQ(std::string(p.data(), 4), c.phone4);
    }
}
