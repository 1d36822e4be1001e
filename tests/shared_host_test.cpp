// A board's data on a host shared with other users, tried as an attacker and as a careless
// operator would: names planted as links, password files others can read, FIFOs and devices in
// place of files, inputs that are not there. Each attack beside the legitimate case it must not
// break. The cases with other users need root: they create sk_links_* users and remove them.

#include "e2e.h"
#include "records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// One quoted line with the CRLF ending that the other text inputs here have too.
const std::string board_inf = "\"The Board\",\"1 Main St\",\"Springfield\",\"555-0100\"\r\n";

// Puts the board's input files in their starting state. It neither makes USERDAT.RPT nor removes
// outputs, so a case that runs listimport writes that file itself, and loops that reuse one board
// remove what a run left behind.
void write_board(const Board& board) {
    board.write(board.hostsys / "bbssup.txt", applicants(2));
    board.write("board.inf", board_inf);
    board.write("letter.txt", "Welcome aboard.\r\n");
    board.write("letter2.txt", "Change it soon.\r\n");
    board.write("userid.dta", index_record("OLD USER", "", "01/02/65", "1 ELM", "", "", "0001"));
    board.write("userid.dup", "");
}

/// The users of a shared host: the operator who runs the programs, the board account that owns
/// the board's group-writable folder (its group is the operator's), and an attacker.
struct Users {
    // These stay 0, root's own id, when the users could not be made, so why_not has to be checked
    // before an id is used.
    uid_t op = 0, board = 0, attacker = 0;
    std::string why_not; ///< set when they could not be made (not root)

    /// Named for this process, so that test processes running at once do not share them.
    std::string names[3];
    // The names are filled in before the check for root, and an early return still leaves a
    // complete object. If the second useradd fails, the destructor therefore removes the first
    // user as well.
    Users() {
        std::string pid = std::to_string(getpid());
        names[0] = "sk_links_o" + pid;
        names[1] = "sk_links_b" + pid;
        names[2] = "sk_links_e" + pid;
        if (geteuid() != 0) {
            why_not = "not root: cannot create the other users nor run as them";
            return;
        }
        // Same order as names: the _o name fills op, _b fills board and _e fills attacker.
        uid_t* ids[] = {&op, &board, &attacker};
        for (int i = 0; i < 3; ++i) {
            std::string name = names[i];
            remove_user(name); // a crashed run's
            // -U gives the user a group of the same name. The tests pass a uid where a gid is
            // wanted, so they count on both having the same number.
            if (std::system(
                    ("useradd -M -U -s /usr/sbin/nologin " + name + " >/dev/null 2>&1").c_str()) !=
                0) {
                why_not = "useradd failed for " + name;
                return;
            }
            *ids[i] = static_cast<uid_t>(std::stoul(command_output("id -u " + name)));
        }
    }
    // Runs at the end of the process, because the one instance is a function-local static.
    ~Users() {
        if (geteuid() == 0)
            for (const std::string& name : names)
                if (!name.empty())
                    remove_user(name);
    }
    /// userdel; a user that is not there is no failure.
    static void remove_user(const std::string& name) {
        int status = std::system(("userdel " + name + " >/dev/null 2>&1").c_str());
        (void)status;
    }
    // Returns what the command prints on standard output, or an empty string if the pipe cannot be
    // opened. std::stoul in the constructor ignores the newline after the number that id prints,
    // but throws on empty text.
    static std::string command_output(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            // fgets takes at most 63 characters at a time, so a longer line arrives in pieces and
            // is joined here.
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        return out;
    }
};

// Makes the users at the first call and keeps them for the rest of the process, so the tests share
// one set instead of running useradd for each.
Users& users() {
    static Users instance;
    return instance;
}

void own(const fs::path& path, uid_t uid, gid_t gid) {
    // lchown changes a symbolic link itself, not the file it points at; plant_link depends on
    // that. A failed ASSERT leaves just this helper: the test is marked failed, but its caller
    // goes on.
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}
void set_mode(const fs::path& path, unsigned mode) {
    // chmod follows symbolic links, unlike lchown above, so callers must not pass a link whose
    // target should keep its mode.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

/// Where the operator works.
enum class Folder {
    Sticky,          ///< root's, mode 1777, as /tmp: anyone may add names
    OwnFolder,       ///< the running user's own, mode 0755
    OperatorsFolder, ///< the operator's, mode 0755 (root runs there)
    AttackersFolder, ///< the attacker's, mode 0755 (root runs there)
    // The leading 2 is the setgid bit: a file created in the folder takes the folder's group, the
    // operator's, whoever creates it.
    BoardGroup,      ///< the board account's, group the operator's, mode 2775
};

// Gives each test its own board and its own set of target files. A case calls prepare, then plants
// a name, then runs a program; prepare changes the owner of everything in the working folder, so
// planting has to come after it.
class SharedHost : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, so no test sees the zero ids of users that
    // were not made.
    void SetUp() override {
        if (!users().why_not.empty())
            GTEST_SKIP() << users().why_not;
        write_board(board);
        // Files outside the working folder that a planted name points at.
        fs::create_directories(victims);
        // Stays root's, since these tests run as root; the next two files are handed to other
        // users.
        board.write(victims / "root.txt", "ROOT'S FILE\r\n");
        board.write(victims / "op.txt", "OPERATOR'S FILE\r\n");
        own(victims / "op.txt", users().op, users().op);
        board.write(victims / "board.txt", "BOARD'S FILE\r\n");
        own(victims / "board.txt", users().board, users().op);
        // Writable by everyone, so the mode bits would let the operator write it. A refusal then
        // has to come from the check on the link, and the case where the board account's file is
        // accepted can append to it.
        set_mode(victims / "board.txt", 0666);
    }

    /// Sets up the working folder for a run as `run_as` (0: root).
    void prepare(Folder folder, uid_t run_as) {
        // The owner of both the folder and the files in it. With OwnFolder it is the running user,
        // so the same value means root's folder in one case and the operator's in another.
        uid_t owner = folder == Folder::Sticky            ? 0
                      : folder == Folder::BoardGroup      ? users().board
                      : folder == Folder::OperatorsFolder ? users().op
                      : folder == Folder::AttackersFolder ? users().attacker
                                                          : run_as;
        // The board's files belong to the folder's owner, as the board account keeps them.
        for (const auto& entry : fs::directory_iterator(board.work)) {
            // The group is the running user's even where the owner is not. In a BoardGroup run as
            // the operator the files become board:operator, and mode 0664 lets the operator write
            // them through the group.
            own(entry.path(), owner, run_as ? run_as : 0);
            // A link is left out because chmod would change the mode of the file behind it.
            if (!entry.is_symlink())
                set_mode(entry.path(), 0664);
        }
        own(board.work, owner, folder == Folder::BoardGroup ? users().op : owner);
        set_mode(board.work, folder == Folder::Sticky       ? 01777
                             : folder == Folder::BoardGroup ? 02775
                                                            : 0755);
    }

    // Puts a symbolic link in place of a file of the working folder. The target need not exist.
    // The link gets an owner of its own, separate from the target's, and that owner is what the
    // link tests vary.
    void plant_link(const fs::path& target, const std::string& name, uid_t owner) {
        // create_symlink fails on a name that is taken, while removing a name that is not there is
        // no error.
        fs::remove(board.at(name));
        fs::create_symlink(target, board.at(name));
        own(board.at(name), owner, owner);
    }
    // Gives an existing file a second name in the working folder. Both names share one owner and
    // mode, so there is no call to own here: it would change the target's owner too.
    void plant_hard_link(const fs::path& target, const std::string& name) {
        fs::remove(board.at(name));
        fs::create_hard_link(target, board.at(name));
    }

    RunResult run(const std::string& program, uid_t as) {
        return board.run(program,
                         {.drop_to_uid = as, .kill_when = still_running_after(own_lock_limit)});
    }

    Board board;
    // Built from board.root, so it has to be declared after board.
    fs::path victims = board.root / "victims";
};

std::string refusal_line(const std::string& program, const std::string& name,
                         const std::string& reason) {
    // The name appears twice, first as the program calls the file, then as the path in the reason.
    // For a planted report: "signupdups: possdup.rpt: Permission denied (possdup.rpt: symbolic
    // link owned by another user)".
    return program + ": " + name + ": Permission denied (" + name + ": " + reason + ")\n";
}

} // namespace

// --- links: symbolic, dangling, hard; inputs and outputs -----------------------------------------

TEST_F(SharedHost, PlantedSymbolicLinksAreRefusedBeforeAnythingIsWritten) {
    const std::string link_refused = "symbolic link owned by another user";
    struct Case {
        std::string name, program, planted;
        // Relative to victims. The names new.dta and new.rpt do not exist there, which is what
        // makes those links dangling.
        fs::path target;
        Folder folder;
        bool as_root;
    } cases[] = {
        {"report as root, sticky folder", "signupdups", "possdup.rpt", "root.txt", Folder::Sticky,
         true},
        {"report as the operator, sticky folder", "signupdups", "possdup.rpt", "board.txt",
         Folder::Sticky, false},
        {"letters appended, board's group folder", "welcomer", "usrltr.txt", "board.txt",
         Folder::BoardGroup, false},
        {"answers appended as root", "answerlist2", "quest2.rpt", "root.txt", Folder::Sticky, true},
        {"index written as root", "listimport", "userid.dta", "root.txt", Folder::Sticky, true},
        {"input: a letter body to root's secret", "welcomer", "letter.txt", "root.txt",
         Folder::Sticky, true},
        {"input: the index read by the screen", "signupdups", "userid.dta", "root.txt",
         Folder::BoardGroup, false},
        {"dangling: the index would be created at the target", "signupdups", "userid.dta",
         "new.dta", Folder::Sticky, true},
        {"dangling: a report would be created at the target", "answerlist2", "quest2.rpt",
         "new.rpt", Folder::Sticky, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // listimport's input, which write_board does not make. It is written before prepare so
        // that it gets the folder's owner and mode like the rest.
        board.write("USERDAT.RPT", "");
        uid_t as = c.as_root ? 0 : users().op;
        prepare(c.folder, as);
        fs::path target = victims / c.target;
        // A target that does not exist reads as "<missing>", so the comparison after the run also
        // shows that a dangling link did not get its target created.
        std::string before = board.read(target);
        // Comes after prepare, which would otherwise hand the link to the folder's owner and turn
        // it into an accepted one.
        plant_link(target, c.planted, users().attacker);
        RunResult result = run(c.program, as);
        // 77 is EX_NOPERM of sysexits.
        EXPECT_EQ(result.exit_code, 77) << result.err;
        EXPECT_NE(result.err.find(refusal_line(c.program, c.planted, link_refused)),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(board.read(target), before); // not read into a letter, not written, not made
        // For the letter body case: the text behind the link must not have reached the letters.
        EXPECT_EQ(board.read("usrltr.txt").find("ROOT'S FILE"), std::string::npos);
        // The link goes before write_board, so that the inputs are made again under free names and
        // not over a link into victims.
        fs::remove(board.at(c.planted));
        write_board(board);
    }
}

TEST_F(SharedHost, TrustedSymbolicLinksAreFollowed) {
    // In each case the link belongs to the running user, to root or to the owner of the folder.
    // The refused links of the test above belong to none of these.
    struct Case {
        std::string name;
        Folder folder;
        bool as_root;
        uid_t link_owner; ///< 0: root
    } cases[] = {
        {"the operator's own link in the operator's folder", Folder::OwnFolder, false, users().op},
        {"root's own link in root's folder", Folder::OwnFolder, true, 0},
        {"root runs in the operator's folder over the operator's link", Folder::OperatorsFolder,
         true, users().op},
        {"root's link in a sticky folder, the operator runs", Folder::Sticky, false, 0},
        {"the operator's link in the board's group folder", Folder::BoardGroup, false, users().op},
        {"the board account's link in its folder", Folder::BoardGroup, false, users().board},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uid_t as = c.as_root ? 0 : users().op;
        prepare(c.folder, as);
        // The operator's link from the working folder's index to c:\hostsys\userid.dta, made
        // before the index exists: the first run creates it there, through the link.
        fs::remove(board.hostsys / "userid.dta");
        plant_link(board.hostsys / "userid.dta", "userid.dta", c.link_owner);
        RunResult first = run("signupdups", as);
        EXPECT_EQ(first.exit_code, 0) << first.err;
        // The run must create the index behind the link. A plain file put in the link's place
        // would leave two separate indexes, and the second run would miss what indexfeed adds.
        EXPECT_TRUE(fs::is_symlink(board.at("userid.dta")));
        EXPECT_TRUE(fs::is_regular_file(board.hostsys / "userid.dta"));
        // indexfeed appends to c:\hostsys\userid.dta; the screen reads it through the link.
        ASSERT_EQ(run("indexfeed", as).exit_code, 0);
        RunResult second = run("signupdups", as);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        // Silent now that the index exists. The first run's standard error is not compared, since
        // a missing input that gets created is reported there.
        EXPECT_EQ(second.err, "");
        // The sign-ups are in the index only through indexfeed, so a match on USER 1 shows that
        // the screen read that file through the link.
        EXPECT_NE(board.read("possdup.rpt").find("USER 1"), std::string::npos);
        // The next case may run as a different user in another kind of folder, so neither the link
        // nor this run's report may stay.
        fs::remove(board.at("userid.dta"));
        fs::remove(board.at("possdup.rpt"));
        write_board(board);
    }
}

TEST_F(SharedHost, HardLinksToAnotherUsersFileAreRefused) {
    const std::string hard_refused = "hard link to another user's file";
    // The operator's own file is accepted even in a sticky folder. For root, owning the file is
    // not enough: root.txt is refused in the sticky folder and in another user's folder, and
    // accepted in root's own 0755 folder. A file of the folder's owner passes in the
    // OperatorsFolder and BoardGroup cases.
    struct Case {
        std::string name, program, planted;
        fs::path target;
        Folder folder;
        bool as_root;
        bool refused;
    } cases[] = {
        {"root: a report linked to the operator's file", "signupdups", "possdup.rpt", "op.txt",
         Folder::Sticky, true, true},
        {"root: a report linked to root's file, in the attacker's folder", "signupdups",
         "possdup.rpt", "root.txt", Folder::AttackersFolder, true, true},
        {"root: letters linked to root's file, in a sticky folder", "welcomer", "usrltr.txt",
         "root.txt", Folder::Sticky, true, true},
        {"root: the operator's file linked in the operator's folder", "welcomer", "usrltr.txt",
         "op.txt", Folder::OperatorsFolder, true, false},
        {"the operator: letters linked to the board's file", "welcomer", "usrltr.txt", "board.txt",
         Folder::Sticky, false, true},
        {"the operator: an input linked to the board's file", "signupdups", "userid.dta",
         "board.txt", Folder::OwnFolder, false, true},
        {"the operator's own file under a second name", "welcomer", "usrltr.txt", "op.txt",
         Folder::Sticky, false, false},
        {"root's own file under a second name", "answerlist2", "quest2.rpt", "root.txt",
         Folder::OwnFolder, true, false},
        {"the board account's file in its folder, twice linked", "welcomer", "usrltr.txt",
         "board.txt", Folder::BoardGroup, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uid_t as = c.as_root ? 0 : users().op;
        prepare(c.folder, as);
        fs::path target = victims / c.target;
        std::string before = board.read(target);
        plant_hard_link(target, c.planted);
        RunResult result = run(c.program, as);
        if (c.refused) {
            EXPECT_EQ(result.exit_code, 77) << result.err;
            EXPECT_NE(result.err.find(refusal_line(c.program, c.planted, hard_refused)),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(board.read(target), before);
        } else {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            // The accepted cases append, so the target must grow under its other name. A program
            // that replaced the file with a new one would leave the target at its old size.
            EXPECT_GT(board.read(target).size(), before.size());
        }
        fs::remove(board.at(c.planted));
        write_board(board);
        // An accepted run has added text to the target; putting the old bytes back gives later
        // cases that use the same file the same start.
        board.write(target, before);
    }
}

// --- the files that hold passwords --------------------------------------------------------------

TEST_F(SharedHost, PasswordFilesOfAnotherUserAreRefused) {
    struct Case {
        std::string name, planted;
        Folder folder;
        bool as_root;
    } cases[] = {
        {"password.dat planted 0666 in a sticky folder", "password.dat", Folder::Sticky, false},
        {"usrltr.txt of another user, root runs", "usrltr.txt", Folder::Sticky, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uid_t as = c.as_root ? 0 : users().op;
        prepare(c.folder, as);
        // The running user's own report, in order before the planted file. When c.planted is
        // password.dat itself, the lines below overwrite it and give it away.
        board.write("password.dat", "OLD REPORT\r\n");
        own(board.at("password.dat"), as, as);
        board.write(c.planted, "PLANTED\r\n");
        own(board.at(c.planted), users().attacker, users().attacker);
        // Everyone may read and write the planted file, so the refusal rests on its owner and not
        // on a failed open.
        set_mode(board.at(c.planted), 0666);
        RunResult result = run("passnotice", as);
        EXPECT_EQ(result.exit_code, 77) << result.err;
        EXPECT_NE(
            result.err.find(refusal_line("passnotice", c.planted, "file owned by another user")),
            std::string::npos)
            << result.err;
        EXPECT_EQ(board.read(c.planted), "PLANTED\r\n");
        // In the usrltr.txt case password.dat is the running user's own, so this shows that the
        // letters file was refused before any report was written.
        EXPECT_EQ(board.read("password.dat").find("User Password Change Report"),
                  std::string::npos);
        fs::remove(board.at("password.dat"));
        fs::remove(board.at("usrltr.txt"));
    }
}

TEST_F(SharedHost, TheOperatorsOwnPasswordFilesAreMadeOwnerOnly) {
    // Has to come before the two files are made, as it would give them to the board account and
    // they would then count as another user's.
    prepare(Folder::BoardGroup, users().op);
    // Left 0664 by an earlier version, in the board account's group folder.
    for (const char* name : {"password.dat", "usrltr.txt"}) {
        board.write(name, "OLD\r\n");
        own(board.at(name), users().op, users().op);
        set_mode(board.at(name), 0664);
    }
    RunResult result = run("passnotice", users().op);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Two lines for two files, on a run that still succeeds.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    for (const char* name : {"password.dat", "usrltr.txt"})
        EXPECT_EQ(fs::status(board.at(name)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
}

// --- what is not a regular file -----------------------------------------------------------------

TEST(NotARegularFile, StopsAtOnceHoldingNoLock) {
    // Zero and Null are symbolic links to the devices. The user running the test makes them, so
    // they are not refused as another user's links and the program gets as far as the kind of
    // file.
    enum class Kind { Fifo, Socket, Directory, Zero, Null };
    struct Case {
        // The name is relative to the board's root: work/ is the working folder and drive/ holds
        // the folder the programs call c:\hostsys.
        std::string program, name;
        Kind kind;
        int exit_code; ///< 0 for what may be used
    } cases[] = {
        {"welcomer", "work/board.inf", Kind::Fifo, 74},
        {"passnotice", "work/letter2.txt", Kind::Fifo, 74},
        {"signupdups", "work/possdup.rpt", Kind::Fifo, 74},
        {"answerlist3", "work/quest3.rpt", Kind::Fifo, 74},
        {"signupdups", "work/userid.dta", Kind::Fifo, 74},
        {"indexfeed", "drive/hostsys/userid.dta", Kind::Fifo, 74},
        {"listimport", "work/USERDAT.RPT", Kind::Socket, 74},
        {"welcomer", "work/board.inf", Kind::Directory, 74},
        {"signupdups", "work/possdup.rpt", Kind::Directory, 74},
        {"answerlist2", "drive/hostsys/bbssup.txt", Kind::Zero, 74},
        {"signupdups", "drive/hostsys/bbssup.txt", Kind::Zero, 74},
        {"welcomer", "drive/hostsys/bbssup.txt", Kind::Null, 74},
        // Outputs may be character devices.
        {"welcomer", "work/usrltr.txt", Kind::Null, 0},
        {"signupdups", "work/possdup.rpt", Kind::Null, 0},
    };
    for (const Case& c : cases) {
        // The kind is added as a number because a name can recur: welcomer with work/board.inf is
        // 0 as a FIFO and 2 as a directory.
        SCOPED_TRACE(c.program + ": " + c.name + " " + std::to_string(static_cast<int>(c.kind)));
        Board board;
        write_board(board);
        board.write("USERDAT.RPT", "");
        fs::path path = board.root / c.name;
        // Each kind below needs a free name. An output such as possdup.rpt does not exist yet,
        // which is no error here.
        fs::remove(path);
        switch (c.kind) {
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            break;
        case Kind::Socket: {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::string text = path.string();
            // sun_path is a short fixed array, 108 bytes on Linux. Strictly less leaves room for
            // the closing NUL, which the zeroed address already holds.
            ASSERT_LT(text.size(), sizeof address.sun_path);
            text.copy(address.sun_path, text.size());
            // bind creates the socket file, and closing the descriptor does not remove it, so the
            // program meets a socket nobody listens on.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            break;
        }
        case Kind::Directory:
            fs::create_directory(path);
            break;
        case Kind::Zero:
            fs::create_symlink("/dev/zero", path);
            break;
        case Kind::Null:
            // Reads as empty at once, so no hang would reveal it as an input. The same device is
            // refused for bbssup.txt and accepted for the two outputs.
            fs::create_symlink("/dev/null", path);
            break;
        }
        // A FIFO that blocked the open, or /dev/zero read for ever, would be killed here.
        RunResult result =
            board.run(c.program, {.kill_when = still_running_after(std::chrono::seconds(20))});
        EXPECT_FALSE(result.killed);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        if (c.exit_code != 0) {
            // A directory is reported with the system's own text, the other kinds with the
            // programs' wording.
            std::string reason =
                c.kind == Kind::Directory ? "Is a directory)\n" : "not a regular file)\n";
            EXPECT_NE(result.err.find(": Path/File access error ("), std::string::npos)
                << result.err;
            // The reason has to end the output, so nothing may be printed after the stop.
            EXPECT_TRUE(result.err.ends_with(reason)) << result.err;
            EXPECT_EQ(result.err.find("waiting"), std::string::npos) << result.err;
            // Nothing written: the outputs are missing or empty (a FIFO is not read here). Not
            // password.dat: passnotice opens its bodies per letter, after the password's line.
            for (const char* output : {"usrltr.txt", "possdup.rpt", "quest3.rpt"})
                if (board.at(output) != path) {
                    // An output the program never opened reads as "<missing>", one it opened but
                    // did not fill as empty; both are accepted.
                    std::string bytes = board.read(output);
                    EXPECT_TRUE(bytes.empty() || bytes == "<missing>") << output;
                }
        }
        // Nothing was left locked: a run right after, with the file in its place, goes through
        // without waiting.
        fs::remove_all(path);
        write_board(board);
        board.write("USERDAT.RPT", "");
        RunResult after = board.run(c.program, {.kill_when = still_running_after(own_lock_limit)});
        EXPECT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(after.err.find("waiting"), std::string::npos) << after.err;
    }
}

// --- said, not silent; the reasons of stops -----------------------------------------------------

TEST(SaidNotSilent, AnInputCreatedEmptyIsSaidOnce) {
    Board board;
    // The operator in the wrong folder: nothing there.
    RunResult first = board.run("signupdups");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "signupdups: c:\\hostsys\\bbssup.txt: not found, created empty (" +
                             (board.hostsys / "bbssup.txt").string() +
                             ")\n"
                             "signupdups: userid.dta: not found, created empty (userid.dta)\n");
    // The report is an output: made without a word. Once they exist, nothing is said.
    RunResult second = board.run("signupdups");
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.err, "");
}

TEST(StopReasons, TheCallThatDecidedGivesTheReason) {
    {
        SCOPED_TRACE("BBS_DRIVE_C naming a file");
        Board board;
        write_board(board);
        // A plain file where the root of drive C should be, so no path below it can be reached.
        board.write(board.root / "not-a-folder", "");
        RunResult result = board.run(
            "welcomer", {.env = {{"BBS_DRIVE_C", (board.root / "not-a-folder").string()}}});
        // 66 is EX_NOINPUT. The reason names the drive's root, where the lookup failed, not the
        // bbssup.txt path below it.
        EXPECT_EQ(result.exit_code, 66);
        EXPECT_EQ(result.err, "welcomer: c:\\hostsys\\bbssup.txt: Path not found (" +
                                  (board.root / "not-a-folder").string() + ": Not a directory)\n");
    }
    // Placed after the first block, which needs no other user and so is checked on every host.
    if (unprivileged_uid() == 0)
        GTEST_SKIP() << "not root: cannot drop to another user for a read-only index";
    {
        SCOPED_TRACE("listimport on a read-only index");
        Board board;
        // One applicant, so that listimport has a record to add to the index.
        board.write("USERDAT.RPT", userdat_block({.name = "NEW"}));
        board.write("userid.dta", "");
        // Mode bits do not stop root, so the run below drops to an ordinary user for 0444 to have
        // an effect.
        ASSERT_EQ(::chmod(board.at("userid.dta").c_str(), 0444), 0);
        RunResult result = board.run("listimport", {.drop_to_uid = unprivileged_uid()});
        // The same code as for a refused link, but here the bracketed reason is the system's own
        // error text.
        EXPECT_EQ(result.exit_code, 77);
        EXPECT_EQ(result.err,
                  "listimport: userid.dta: Permission denied (userid.dta: Permission denied)\n");
    }
}
