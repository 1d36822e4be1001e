#include "e2e.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace e2e;

namespace {
/// n NULs as the output shows them.
std::string nuls(int n) {
    std::string shown;
    for (int i = 0; i < n; ++i)
        shown += "\\0";
    return shown;
}

RunResult dump(const Board& board, std::vector<std::string> args) {
    return board.run("signupdump", {.args = args});
}

// A sign-up record with every kind of byte that needs showing; the unused areas hold '#', so a
// field read at a wrong offset shows them.
std::string awkward_signup() {
    SignupFields f;
    f.head = "12";
    f.user_id = std::string("JOHN\x1b[2JSMITH\xe9", 14) + std::string(1, '\0') + "\\\"";
    f.name_line2 = "John Smith";
    f.address = std::string("1 MAIN ST\r\n", 11);
    f.phone = std::string("555-0100\x1a", 9);
    f.birthday = "01/02/60";
    f.answers[1] = "first";
    f.answers[10] = std::string(78, 'z') + "\x7f";
    std::string record = signup_record(f);
    for (auto [offset, width] :
         {std::pair{9, 9}, {76, 29}, {163, 29}, {207, 9}, {224, 1}, {1015, 3}})
        record.replace(offset, width, std::string(width, '#'));
    record.replace(134, 29, std::string(29, '\0'));
    return record;
}
} // namespace

TEST(SignupDump, SignupRecordFieldByField) {
    Board board;
    board.write("BBSSUP.TXT", awkward_signup());
    RunResult run = dump(board, {"BBSSUP.TXT"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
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
    file[143 + 28] = '\0';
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

TEST(SignupDump, KindFromOptionOrName) {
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
        RunResult run = dump(board, c.args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line);
    }
}

TEST(SignupDump, OneRecord) {
    Board board;
    std::string file;
    for (const char* name : {"ONE", "TWO", "THREE"})
        file += index_record(name, "", "", "", "", "", "");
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
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9) << "one record, no summary";
    }
}

TEST(SignupDump, BadCommandLines) {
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
        board.write("a", "x");
        RunResult run = dump(board, c.args);
        EXPECT_EQ(run.exit_code, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("signupdump: ") + c.err + " (try --help)\n");
    }
}

TEST(SignupDump, HelpAndVersion) {
    Board board;
    RunResult help = dump(board, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.substr(0, 55), "Usage: signupdump [--signup|--index] [--record N] FILE\n");
    EXPECT_NE(help.out.find("signupdump(1)"), std::string::npos);
    RunResult version = dump(board, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.substr(0, 24), "signupdump (signupkit) 1");
}

TEST(SignupDump, OnlyReads) {
    Board board;
    namespace fs = std::filesystem;
    {
        RunResult run = dump(board, {"userid.dta"});
        EXPECT_EQ(run.exit_code, 66);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "signupdump: userid.dta: File not found (No such file or directory)\n");
        EXPECT_FALSE(board.exists("userid.dta")) << "a missing file must not be created";
    }
    {
        fs::create_directory(board.at("dir.dta"));
        RunResult run = dump(board, {"dir.dta"});
        EXPECT_EQ(run.exit_code, 74);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "signupdump: dir.dta: Path/File access error (Is a directory)\n");
    }
    {
        RunResult run = dump(board, {"nodir/userid.dta"});
        EXPECT_EQ(run.exit_code, 66);
        EXPECT_EQ(run.err,
                  "signupdump: nodir/userid.dta: File not found (No such file or directory)\n");
    }
}

TEST(SignupDump, OpensForReadingOnly) {
    unsigned uid = unprivileged_uid();
    if (uid == 0)
        GTEST_SKIP() << "not root: cannot drop to another user to test file modes";
    namespace fs = std::filesystem;
    Board board;
    {
        // A file the user may read but not write is shown: it is opened for reading only.
        std::string record = index_record("READ ONLY", "", "", "", "", "", "");
        board.write("userid.dta", record);
        fs::permissions(board.at("userid.dta"), fs::perms::owner_read | fs::perms::others_read);
        RunResult run = board.run("signupdump", {.args = {"userid.dta"}, .drop_to_uid = uid});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read("userid.dta"), record);

        board.write("secret.dta", record);
        fs::permissions(board.at("secret.dta"), fs::perms::owner_read | fs::perms::owner_write);
        run = board.run("signupdump", {.args = {"secret.dta"}, .drop_to_uid = uid});
        EXPECT_EQ(run.exit_code, 77);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "signupdump: secret.dta: Permission denied (Permission denied)\n");
    }
}
