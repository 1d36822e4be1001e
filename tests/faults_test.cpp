// Failures end to end, beyond the simple ones of each family's tests: missing inputs, a disk
// that fills during the run, permission denied, directories where files should be, runs killed
// in the middle, hostile bytes in the data and lines of several megabytes. For each: the
// message, the exit code, and that nothing already on disk was lost.

#include "e2e.h"
#include "report_blocks.h"
#include "records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <optional>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

/// A file of the board that a run must leave starting with its old text.
struct KeptFile {
    std::string name; ///< relative: work/
    std::string old_content;
    bool unchanged = false; ///< nothing at all was added to it
};

void set_mode(const fs::path& path, unsigned mode) {
    fs::permissions(path, static_cast<fs::perms>(mode));
}

/// Runs `program` from the build's bench directory (the data generator).
void generate(const fs::path& out, const std::vector<std::string>& options) {
    std::string command = std::string(SIGNUPKIT_GEN) + " --out " + out.string();
    for (const auto& o : options)
        command += " " + o;
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
}

const std::string board_inf =
    "THE LIGHTHOUSE BBS\r\n1402 HARBOR VIEW DRIVE\r\nSPRINGFIELD IL 62704\r\n"
    "JIM HOLLAND  SYSOP\r\n";
const std::string body = "Thank you for signing up.\r\n";

std::string old_index(int count) {
    std::string records;
    for (int i = 1; i <= count; ++i)
        records +=
            index_record("OLD " + std::to_string(i), "kept", "12/31/40", "9 OLD RD", "", "", "");
    return records;
}

std::string block(const std::string& name) {
    return userdat_block({.name = name});
}
std::string blocks(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += block("IMPORTED " + std::to_string(i));
    return text;
}

/// A board with what every program reads, so that each case takes away one thing.
void write_everything(const Board& board, int count = 3) {
    board.write(board.hostsys / "bbssup.txt", applicants(count));
    board.write("board.inf", board_inf);
    board.write("letter.txt", body);
    board.write("letter2.txt", body);
    board.write("USERDAT.RPT", blocks(count));
    board.write("userid.dta", old_index(2));
    board.write("userid.dup", old_index(1));
}

/// The files of a board, for "nothing else changed" checks.
std::map<std::string, std::string> snapshot(const Board& board) {
    std::map<std::string, std::string> files;
    for (const fs::path& dir : {board.work, board.hostsys})
        if (fs::is_directory(dir))
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.is_regular_file())
                    files[entry.path().string()] = board.read(entry.path());
    return files;
}

/// The files that differ between two snapshots (created, removed or changed).
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after,
                                 const Board& board) {
    std::vector<std::string> names;
    auto name = [&](const std::string& path) { return fs::relative(path, board.root).string(); };
    for (const auto& [path, content] : after)
        if (!before.count(path) || before.at(path) != content)
            names.push_back(name(path));
    for (const auto& [path, content] : before)
        if (!after.count(path))
            names.push_back(name(path) + " (removed)");
    std::sort(names.begin(), names.end());
    return names;
}

bool is_root() {
    return geteuid() == 0;
}

/// A small tmpfs mounted over `dir` for the life of the object.
class SmallDisk {
public:
    SmallDisk(fs::path dir, std::size_t bytes) : m_dir(std::move(dir)) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }
    /// Fills the disk with a filler file so that `pages` blocks stay free.
    void leave_free(std::size_t pages) const {
        struct statvfs vfs {};
        ASSERT_EQ(statvfs(m_dir.c_str(), &vfs), 0);
        ASSERT_GT(vfs.f_bavail, pages);
        std::string filler((vfs.f_bavail - pages) * vfs.f_bsize, 'F');
        std::ofstream(m_dir / "filler", std::ios::binary)
            .write(filler.data(), static_cast<std::streamsize>(filler.size()));
        ASSERT_EQ(statvfs(m_dir.c_str(), &vfs), 0);
        ASSERT_EQ(vfs.f_bavail, pages);
    }

private:
    fs::path m_dir;
    bool m_mounted = false;
    std::string m_error;
};

} // namespace

// --- missing inputs and a missing c:\hostsys ----------------------------------------------------

TEST(Faults, MissingInputsAndHostsys) {
    struct Case {
        std::string name, program;
        std::function<void(const Board&)> remove;
        int exit_code;
        std::string err_start; ///< "" when the run succeeds with no line (else the stop, or the
                               ///< note of an input that was created empty)
        std::vector<std::string> changed; ///< files the run may create or change
        KeptFile starts_with = {};        ///< a file the run leaves starting with this text
    };
    auto no_hostsys = [](const Board& b) { fs::remove_all(b.hostsys); };
    std::vector<Case> cases;
    for (int q = 2; q <= 10; ++q) {
        std::string p = "answerlist" + std::to_string(q);
        if (q == 6)
            continue; // answers_tests
        cases.push_back({p + ": no c:\\hostsys",
                         p,
                         no_hostsys,
                         66,
                         p + ": c:\\hostsys\\bbssup.txt: Path not found",
                         {}});
    }
    // Programs that do not use c:\hostsys do not notice it is gone.
    cases.push_back(
        {"listimport: no c:\\hostsys", "listimport", no_hostsys, 0, "", {"work/userid.dta"}});
    cases.push_back(
        {"indexdups: no c:\\hostsys", "indexdups", no_hostsys, 0, "", {"work/cuposdup.rpt"}});
    // A missing record file is created empty, and said; the run then finds nobody.
    auto no_signups = [](const Board& b) { fs::remove(b.hostsys / "bbssup.txt"); };
    auto created = [](const std::string& program, const std::string& name) {
        return program + ": " + name + ": not found, created empty (";
    };
    cases.push_back({"indexfeed: no bbssup.txt",
                     "indexfeed",
                     no_signups,
                     0,
                     created("indexfeed", "c:\\hostsys\\bbssup.txt"),
                     {"drive/hostsys/bbssup.txt", "drive/hostsys/userid.dta"}});
    // (an append that writes nothing leaves the file as it was)
    cases.push_back({"welcomer: no bbssup.txt",
                     "welcomer",
                     no_signups,
                     0,
                     created("welcomer", "c:\\hostsys\\bbssup.txt"),
                     {"drive/hostsys/bbssup.txt"}});
    cases.push_back({"passnotice: no bbssup.txt: the report heading alone",
                     "passnotice",
                     no_signups,
                     0,
                     created("passnotice", "c:\\hostsys\\bbssup.txt"),
                     {"drive/hostsys/bbssup.txt", "work/password.dat"},
                     {"password.dat", "OLD REPORT\r\nUser Password Change Report"}});
    cases.push_back({"signupdups: no userid.dta",
                     "signupdups",
                     [](const Board& b) { fs::remove(b.work / "userid.dta"); },
                     0,
                     created("signupdups", "userid.dta"),
                     {"work/possdup.rpt", "work/userid.dta"}});
    cases.push_back({"indexdups: no userid.dup",
                     "indexdups",
                     [](const Board& b) { fs::remove(b.work / "userid.dup"); },
                     0,
                     created("indexdups", "userid.dup"),
                     {"work/cuposdup.rpt", "work/userid.dup"}});
    // A missing text input stops the run; the index already there is not touched.
    cases.push_back({"listimport: no USERDAT.RPT, old index kept",
                     "listimport",
                     [](const Board& b) { fs::remove(b.work / "USERDAT.RPT"); },
                     66,
                     "listimport: USERDAT.RPT: File not found",
                     {}});
    cases.push_back({"welcomer: no letter.txt, old letters kept",
                     "welcomer",
                     [](const Board& b) { fs::remove(b.work / "letter.txt"); },
                     66,
                     "welcomer: letter.txt: File not found",
                     {}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        write_everything(board);
        board.write("usrltr.txt", "OLD LETTERS\r\n");
        board.write("password.dat", "OLD REPORT\r\n");
        board.write("possdup.rpt", "OLD POSSDUP\r\n");
        board.write("cuposdup.rpt", "OLD CUPOSDUP\r\n");
        for (int q = 2; q <= 10; ++q)
            board.write("quest" + std::to_string(q) + ".rpt", "OLD QUEST\r\n");
        c.remove(board);
        auto before = snapshot(board);
        RunResult run = board.run(c.program);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        if (c.err_start.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
        }
        EXPECT_EQ(count_of(run.err, "\n"), c.err_start.empty() ? 0u : 1u) << run.err;
        EXPECT_EQ(changed(before, snapshot(board), board), c.changed);
        if (!c.starts_with.name.empty()) {
            EXPECT_EQ(board.read(c.starts_with.name).rfind(c.starts_with.old_content, 0), 0u);
        }
    }
}

// --- a directory where a file should be ---------------------------------------------------------

TEST(Faults, DirectoryWhereAFileShouldBe) {
    struct Case {
        std::string program;
        fs::path file; ///< relative paths are under work/
        std::string dos_name;
        /// A file the run created or opened afresh before the stop, which may differ.
        std::string may_change = "";
    };
    const Case cases[] = {
        // text inputs
        {"welcomer", "board.inf", "board.inf"},
        {"welcomer", "letter.txt", "letter.txt"},
        {"passnotice", "letter2.txt", "letter2.txt", "work/password.dat"},
        {"listimport", "USERDAT.RPT", "USERDAT.RPT"},
        // text outputs
        {"welcomer", "usrltr.txt", "usrltr.txt"},
        {"signupdups", "possdup.rpt", "possdup.rpt"},
        {"indexdups", "cuposdup.rpt", "cuposdup.rpt"},
        // record files
        {"answerlist2", "hostsys", "c:\\hostsys\\bbssup.txt"},
        {"welcomer", "hostsys", "c:\\hostsys\\bbssup.txt"},
        {"passnotice", "hostsys", "c:\\hostsys\\bbssup.txt"},
        {"indexfeed", "hostsys", "c:\\hostsys\\bbssup.txt"},
        {"signupdups", "hostsys", "c:\\hostsys\\bbssup.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + ": " + c.dos_name);
        Board board;
        write_everything(board);
        board.write("usrltr.txt", "OLD LETTERS\r\n");
        board.write("password.dat", "OLD REPORT\r\n");
        board.write(board.hostsys / "userid.dta", old_index(2));
        fs::path path = c.file == "hostsys" ? board.hostsys / "bbssup.txt" : board.at(c.file);
        fs::remove(path);
        fs::create_directory(path);
        auto before = snapshot(board);
        RunResult run = board.run(c.program);
        EXPECT_EQ(run.exit_code, 74) << run.err;
        EXPECT_EQ(run.err.rfind(c.program + ": " + c.dos_name + ": Path/File access error", 0), 0u)
            << run.err;
        EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
        EXPECT_TRUE(fs::is_directory(path));
        // Nothing on disk lost: old text and records stay; only files the run had already
        // created or opened afresh before the stop may differ.
        for (const auto& name : changed(before, snapshot(board), board))
            EXPECT_EQ(name, c.may_change);
        if (c.file != "usrltr.txt") {
            EXPECT_EQ(board.read("usrltr.txt"), "OLD LETTERS\r\n");
        }
        EXPECT_EQ(board.read("userid.dta"), old_index(2));
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), old_index(2));
    }
}

// --- two names of one file ---------------------------------------------------------------------

TEST(Faults, OutputLinkedToAFileTheRunHasOpen) {
    // A hard link: two directory entries, one file. Opening the output must stop before it
    // truncates or writes anything, whichever name the run opened first.
    struct Case {
        std::string program, open_first, output;
    } cases[] = {
        {"signupdups", "userid.dta", "possdup.rpt"},
        {"passnotice", "password.dat", "usrltr.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + ": " + c.output + " linked to " + c.open_first);
        Board board;
        write_everything(board);
        board.write("password.dat", "OLD REPORT\r\n\x1a");
        fs::create_hard_link(board.at(c.open_first), board.at(c.output));
        auto before = snapshot(board);
        RunResult run = board.run(c.program, {.kill_when = still_running_after(own_lock_limit)});
        EXPECT_FALSE(run.killed) << "the run waited for its own lock";
        EXPECT_EQ(run.exit_code, 70);
        EXPECT_EQ(run.err.rfind(c.program + ": " + c.output + ": File already open", 0), 0u)
            << run.err;
        EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
        EXPECT_EQ(changed(before, snapshot(board), board), std::vector<std::string>{});
    }
}

// --- standard streams closed at the start -----------------------------------------------------

TEST(Faults, ClosedStandardStreamsLeaveTheBoardsFilesAlone) {
    // A stream closed when the program starts must not become the first file the run opens,
    // or what the program writes on the console would land in that file.
    {
        SCOPED_TRACE("indexfeed, every stream closed: more phone4 lines than a stdio buffer");
        const std::string signups = applicants(2000);
        Board reference, board;
        reference.write(reference.hostsys / "bbssup.txt", signups);
        ASSERT_EQ(reference.run("indexfeed").exit_code, 0);
        board.write(board.hostsys / "bbssup.txt", signups);
        RunResult run = board.run("indexfeed", {.closed_streams = {0, 1, 2}});
        EXPECT_EQ(run.exit_code, 77); // standard output cannot be written, as when closed
        // Megabytes each: compared without printing them.
        EXPECT_TRUE(board.read(board.hostsys / "bbssup.txt") == signups);
        EXPECT_TRUE(board.read(board.hostsys / "userid.dta") ==
                    reference.read(reference.hostsys / "userid.dta"));
    }
    {
        SCOPED_TRACE("answerlist2, standard error closed, its waiting note");
        const std::string signups = applicants(3);
        Board reference, board;
        reference.write(reference.hostsys / "bbssup.txt", signups);
        ASSERT_EQ(reference.run("answerlist2").exit_code, 0);
        board.write(board.hostsys / "bbssup.txt", signups);
        board.write("quest2.rpt", "");
        // The test holds the report's lock for a second, so that the run writes its note.
        int held = ::open(board.at("quest2.rpt").c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
        auto start = std::chrono::steady_clock::now();
        RunResult run = board.run("answerlist2",
                                  {.closed_streams = {2}, .kill_when = [&] {
                                       if (held >= 0 && std::chrono::steady_clock::now() - start >
                                                            std::chrono::seconds(1)) {
                                           ::close(held);
                                           held = -1;
                                       }
                                       return false;
                                   }});
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(board.read(board.hostsys / "bbssup.txt"), signups);
        EXPECT_EQ(board.read("quest2.rpt"), reference.read("quest2.rpt"));
    }
}

// --- permission denied --------------------------------------------------------------------------

TEST(Faults, PermissionDenied) {
    if (unprivileged_uid() == 0)
        GTEST_SKIP() << "not root: cannot drop to another user to test file modes";
    struct Case {
        std::string name, program;
        std::function<void(const Board&)> deny;
        int exit_code;
        std::string err_start;
        std::vector<std::string> changed;
        /// Of a run that succeeds: how often a text occurs in one of its files.
        struct {
            std::string file, text;
            std::size_t times;
        } holds = {};
    };
    // The files that hold passwords as the user's own, owner-only, as its earlier run left them.
    auto own_password_files = [](const Board& b) {
        for (const char* name : {"password.dat", "usrltr.txt"}) {
            ASSERT_EQ(::chown(b.at(name).c_str(), unprivileged_uid(), unprivileged_uid()), 0);
            set_mode(b.at(name), 0600);
        }
    };
    const std::vector<Case> cases = {
        {"unreadable board.inf",
         "welcomer",
         [](const Board& b) { set_mode(b.at("board.inf"), 0600); },
         77,
         "welcomer: board.inf: Permission denied",
         {}},
        {"unreadable letter.txt",
         "welcomer",
         [](const Board& b) { set_mode(b.at("letter.txt"), 0600); },
         77,
         "welcomer: letter.txt: Permission denied",
         {}},
        {"unreadable letter2.txt",
         "passnotice",
         [own_password_files](const Board& b) {
             own_password_files(b);
             set_mode(b.at("letter2.txt"), 0600);
         },
         77,
         "passnotice: letter2.txt: Permission denied",
         {"work/password.dat"}},
        {"unreadable USERDAT.RPT",
         "listimport",
         [](const Board& b) { set_mode(b.at("USERDAT.RPT"), 0600); },
         77,
         "listimport: USERDAT.RPT: Permission denied",
         {}},
        {"unwritable usrltr.txt",
         "welcomer",
         [](const Board& b) { set_mode(b.at("usrltr.txt"), 0644); },
         77,
         "welcomer: usrltr.txt: Permission denied",
         {}},
        {"unwritable password.dat",
         "passnotice",
         [](const Board& b) { set_mode(b.at("password.dat"), 0644); },
         77,
         "passnotice: password.dat: Permission denied",
         {}},
        {"unwritable possdup.rpt",
         "signupdups",
         [](const Board& b) { set_mode(b.at("possdup.rpt"), 0644); },
         77,
         "signupdups: possdup.rpt: Permission denied",
         {}},
        {"unwritable cuposdup.rpt",
         "indexdups",
         [](const Board& b) { set_mode(b.at("cuposdup.rpt"), 0644); },
         77,
         "indexdups: cuposdup.rpt: Permission denied",
         {}},
        // An index without write access opens read-only; the first write is refused.
        {"read-only c:\\hostsys\\userid.dta",
         "indexfeed",
         [](const Board& b) { set_mode(b.hostsys / "userid.dta", 0644); },
         77,
         "indexfeed: c:\\hostsys\\userid.dta: Permission denied",
         {}},
        {"read-only userid.dta",
         "listimport",
         [](const Board& b) { set_mode(b.at("userid.dta"), 0644); },
         77,
         "listimport: userid.dta: Permission denied",
         {}},
        // A directory without write access where a new file must be created.
        {"no usrltr.txt, work/ not writable",
         "welcomer",
         [](const Board& b) {
             fs::remove(b.at("usrltr.txt"));
             set_mode(b.work, 0755);
         },
         77,
         "welcomer: usrltr.txt: Permission denied",
         {}},
        {"no quest3.rpt, work/ not writable",
         "answerlist3",
         [](const Board& b) {
             fs::remove(b.at("quest3.rpt"));
             set_mode(b.work, 0755);
         },
         77,
         "answerlist3: quest3.rpt: Permission denied",
         {}},
        {"no userid.dta, work/ not writable: the old possdup.rpt stays",
         "signupdups",
         [](const Board& b) {
             fs::remove(b.at("userid.dta"));
             set_mode(b.work, 0755);
         },
         77,
         "signupdups: userid.dta: Permission denied",
         {}},
        {"no index, c:\\hostsys not writable",
         "indexfeed",
         [](const Board& b) {
             fs::remove(b.hostsys / "userid.dta");
             set_mode(b.hostsys, 0755);
         },
         77,
         "indexfeed: c:\\hostsys\\userid.dta: Permission denied",
         {}},
        {"no bbssup.txt, c:\\hostsys not writable",
         "answerlist4",
         [](const Board& b) {
             fs::remove(b.hostsys / "bbssup.txt");
             set_mode(b.hostsys, 0755);
         },
         77,
         "answerlist4: c:\\hostsys\\bbssup.txt: Permission denied",
         {}},
        // A read-only sign-up file is read normally.
        {"read-only bbssup.txt",
         "welcomer",
         [](const Board&) {},
         0,
         "",
         {"work/usrltr.txt"},
         {"usrltr.txt", "\f\r\n", 3}}, // three letters
        {"read-only bbssup.txt",
         "passnotice",
         own_password_files,
         0,
         "",
         {"work/password.dat", "work/usrltr.txt"}},
        // Passwords never go into a file that others may read and this user cannot make
        // owner-only (here root's, mode 0666): nothing is written.
        {"password.dat open to all, and not this user's to make owner-only",
         "passnotice",
         [](const Board&) {},
         77,
         "passnotice: password.dat: Permission denied (password.dat: Operation not permitted)",
         {}},
        {"read-only bbssup.txt",
         "signupdups",
         [](const Board&) {},
         0,
         "",
         {"work/possdup.rpt"},
         {"possdup.rpt", "New user: ", 0}}, // no hits on OLD records
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + ": " + c.name);
        Board board;
        write_everything(board);
        board.write(board.hostsys / "userid.dta", old_index(2));
        for (const char* name : {"usrltr.txt", "password.dat", "possdup.rpt", "cuposdup.rpt",
                                 "quest2.rpt", "quest3.rpt", "userid.dta"}) {
            board.write(name, std::string("OLD ") + name + "\r\n");
            set_mode(board.at(name), 0666);
        }
        set_mode(board.hostsys / "userid.dta", 0666);
        set_mode(board.hostsys / "bbssup.txt", 0444);
        c.deny(board);
        auto before = snapshot(board);
        RunResult run = board.run(c.program, {.drop_to_uid = unprivileged_uid()});
        set_mode(board.work, 0777);
        set_mode(board.hostsys, 0777);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        if (c.err_start.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
        }
        EXPECT_EQ(count_of(run.err, "\n"), c.err_start.empty() ? 0u : 1u) << run.err;
        EXPECT_EQ(changed(before, snapshot(board), board), c.changed);
        if (!c.holds.file.empty()) {
            EXPECT_EQ(count_of(board.read(c.holds.file), c.holds.text), c.holds.times);
        }
    }
}

// --- a disk that fills during the run -----------------------------------------------------------

namespace {
struct FullDiskCase {
    std::string program;
    bool on_hostsys; ///< the small disk is c:\hostsys, else the working directory
    std::function<void(const Board&)> setup;
    std::string output; ///< the file that fills the disk (relative: work/)
    std::string dos_name;
    std::string old_content; ///< what the output held before ("" for a report written afresh)
    /// The output ends more than this many bytes beyond the length it had; none for a report
    /// written afresh.
    std::optional<std::size_t> grows_beyond;
    /// Whether the output is the start of what a run on an ordinary disk writes; not when a
    /// run's bytes differ from run to run (passwords).
    bool same_as_full_run = true;
    /// Other files the run writes to the full disk: each keeps its old text, and may be named
    /// once more as "Disk full".
    std::vector<KeptFile> also_kept = {};
    /// At most this many lines on standard output (indexfeed: one an applicant).
    std::optional<std::size_t> most_console_lines = {};
};

/// A run of `c` on an ordinary board: the output it gives when the disk does not fill.
std::string reference_output(const FullDiskCase& c) {
    Board board;
    c.setup(board);
    RunResult run = board.run(c.program);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return board.read(c.output);
}
} // namespace

TEST(Faults, DiskFillsDuringTheRun) {
    if (!is_root())
        GTEST_SKIP() << "not root: cannot mount a small tmpfs";
    {
        Board probe;
        SmallDisk disk(probe.work, 1 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << "mount -t tmpfs failed (" << disk.error() << "): no small disk to fill";
    }
    const std::string old_letters = "OLD LETTERS\r\n";
    auto letters_board = [&](const Board& b) {
        b.write(b.hostsys / "bbssup.txt", applicants(300));
        b.write("board.inf", board_inf);
        b.write("letter.txt", body);
        b.write("letter2.txt", body);
        b.write("usrltr.txt", old_letters);
    };
    const std::vector<FullDiskCase> cases = {
        {"indexfeed", true,
         [](const Board& b) {
             b.write(b.hostsys / "bbssup.txt", applicants(1000));
             b.write(b.hostsys / "userid.dta", old_index(5) + "TAIL");
         },
         (fs::path("..") / "drive" / "hostsys" / "userid.dta").string(), "c:\\hostsys\\userid.dta",
         // The old whole records, then the new ones from the first free record on.
         old_index(5), 0, true, {}, 1000},
        {"listimport", false,
         [](const Board& b) {
             b.write("USERDAT.RPT", blocks(2000));
             b.write("userid.dta", old_index(5));
         },
         "userid.dta", "userid.dta", "", 0},
        {"welcomer", false, letters_board, "usrltr.txt", "usrltr.txt", old_letters, 0},
        {"passnotice", false,
         [&](const Board& b) {
             letters_board(b);
             b.write("password.dat", "OLD REPORT\r\n");
         },
         // password.dat goes out before the letters that announce its passwords: it meets the
         // full disk first, and then no letter goes out whose password it may lack.
         "password.dat", "password.dat", "OLD REPORT\r\n", 4096, false,
         {{"usrltr.txt", old_letters, true}}},
        {"signupdups", false,
         [](const Board& b) {
             // Every applicant shares the birthday of every index record: 100 x 100 blocks.
             b.write(b.hostsys / "bbssup.txt", applicants(100));
             std::string index;
             for (int i = 1; i <= 100; ++i)
                 index +=
                     index_record("INDEXED " + std::to_string(i), "", "01/02/65", "x", "", "", "");
             b.write("userid.dta", index);
             b.write("possdup.rpt", "OLD POSSDUP\r\n");
         },
         "possdup.rpt", "possdup.rpt", "", std::nullopt},
        {"answerlist2", false,
         [](const Board& b) {
             b.write(b.hostsys / "bbssup.txt", applicants(1000));
             b.write("quest2.rpt", "OLD QUEST\r\n");
         },
         "quest2.rpt", "quest2.rpt", "OLD QUEST\r\n", 0},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.program + ": " + c.dos_name);
        std::string full = c.same_as_full_run ? reference_output(c) : "";
        Board board;
        SmallDisk disk(c.on_hostsys ? board.hostsys : board.work, 4 << 20);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        c.setup(board);
        disk.leave_free(2);
        std::uintmax_t old_size = fs::file_size(board.at(c.output));
        RunResult run = board.run(c.program);
        EXPECT_EQ(run.exit_code, 74) << run.err;
        EXPECT_EQ(run.err.rfind(c.program + ": " + c.dos_name + ": Disk full", 0), 0u) << run.err;
        // Each file that could not be written is named once, the output first.
        EXPECT_EQ(count_of(run.err, c.dos_name + ": Disk full"), 1u) << run.err;
        std::size_t named = 1;
        for (const KeptFile& kept : c.also_kept) {
            std::size_t times = count_of(run.err, kept.name + ": Disk full");
            EXPECT_LE(times, 1u) << run.err;
            named += times;
            if (kept.unchanged)
                EXPECT_EQ(board.read(kept.name), kept.old_content) << kept.name;
            else
                EXPECT_EQ(board.read(kept.name).rfind(kept.old_content, 0), 0u) << kept.name;
        }
        EXPECT_EQ(count_of(run.err, "Disk full"), named) << run.err;
        EXPECT_EQ(count_of(run.err, "\n"), named) << run.err;
        std::string got = board.read(c.output);
        // What was on disk stays; what the run wrote is the start of the full run's output.
        EXPECT_EQ(got.substr(0, c.old_content.size()), c.old_content);
        if (c.grows_beyond) {
            EXPECT_GT(got.size(), old_size + *c.grows_beyond);
        }
        if (c.same_as_full_run) {
            EXPECT_LT(got.size(), full.size());
            EXPECT_EQ(got, full.substr(0, got.size()));
        }
        if (c.most_console_lines) {
            EXPECT_LE(count_of(run.out, "\n"), *c.most_console_lines);
        }
    }
}

// --- runs killed in the middle ------------------------------------------------------------------

namespace {
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string first_bytes(const fs::path& path, std::size_t n) {
    std::string bytes(n, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t got = fd < 0 ? 0 : ::pread(fd, bytes.data(), n, 0);
    if (fd >= 0)
        ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}
std::uintmax_t size_of(const fs::path& path) {
    std::error_code ignored;
    std::uintmax_t size = fs::file_size(path, ignored);
    return ignored ? 0 : size;
}

/// The index record indexfeed makes of a sign-up record.
std::string indexed(std::string_view s) {
    std::string phone = signup_field(s, "phone");
    auto phone4 = signupkit::phone4_of(phone);
    return index_record(signup_field(s, "user_id"), signup_field(s, "name_line2"),
                        signup_field(s, "birthday"), signup_field(s, "address"),
                        signup_field(s, "address_line2"), phone, {phone4.data(), 4});
}
} // namespace

// indexfeed killed: the old records stay, then whole new records in order, then at most one
// partial record. The console lines may be ahead of the index (records still buffered) or
// behind it (standard output buffered); the next run appends after the last whole record, so
// the operator deletes the applicants already fed from bbssup.txt, or runs again and removes
// the doubles with indexdups.
TEST(Interrupted, IndexFeedLeavesWholeRecordsAndAtMostOnePartial) {
    const int signups = 50000;
    Board board;
    generate(board.root / "gen",
             {"--signups", std::to_string(signups), "--index", "1", "--candidates", "1"});
    fs::rename(board.root / "gen" / "hostsys" / "BBSSUP.TXT", board.hostsys / "bbssup.txt");
    const std::string old = old_index(7) + "PARTIAL TAIL";
    board.write(board.hostsys / "userid.dta", old);
    const fs::path index = board.hostsys / "userid.dta";
    RunResult run =
        board.run("indexfeed", {.kill_when = [&] { return size_of(index) > old.size(); }});
    ASSERT_TRUE(run.killed) << "indexfeed ended before it could be killed: " << run.exit_code;
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);

    std::string got = file_bytes(index);
    std::string sign_up = file_bytes(board.hostsys / "bbssup.txt");
    ASSERT_GE(got.size(), old.size());
    EXPECT_EQ(got.substr(0, 7 * 143), old_index(7));
    std::size_t new_bytes = got.size() - 7 * 143;
    std::size_t whole = new_bytes / 143;
    EXPECT_GT(whole, 0u);
    EXPECT_LT(whole, static_cast<std::size_t>(signups)) << "the kill came after the run";
    for (std::size_t i = 0; i < whole; ++i) {
        ASSERT_EQ(got.substr(7 * 143 + i * 143, 143),
                  indexed(std::string_view(sign_up).substr(i * 1018, 1015)))
            << "record " << 8 + i;
    }
    std::string partial = got.substr(7 * 143 + whole * 143);
    EXPECT_EQ(
        partial,
        indexed(std::string_view(sign_up).substr(whole * 1018, 1015)).substr(0, partial.size()));
    // The console shows the phone4 of applicants in order, as far as it got.
    std::string shown;
    for (std::size_t i = 0; i * 6 < run.out.size(); ++i)
        shown +=
            index_field(indexed(std::string_view(sign_up).substr(i * 1018, 1015)), "phone4") + crlf;
    EXPECT_EQ(run.out, shown.substr(0, run.out.size()));
    std::cout << "indexfeed killed: " << whole << " whole new records, partial " << partial.size()
              << " bytes, console lines " << run.out.size() / 6 << "\n";
}

// listimport killed: records 1..k rewritten, record k + 1 perhaps partly, the rest as before
// and the file never shorter. Running it again on the same report finishes the job.
TEST(Interrupted, ListImportLeavesRecordsFromOneRewritten) {
    const int users = 100000, old_count = 120000;
    Board board;
    generate(board.root / "gen",
             {"--signups", "1", "--index", std::to_string(users), "--candidates", "1"});
    fs::rename(board.root / "gen" / "USERDAT.RPT", board.work / "USERDAT.RPT");
    const std::string expected = file_bytes(board.root / "gen" / "userid.dta");
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(users) * 143);
    const std::string old = old_index(old_count);
    board.write("userid.dta", old);
    const fs::path index = board.work / "userid.dta";
    RunResult run = board.run(
        "listimport", {.kill_when = [&] { return first_bytes(index, 143) != old.substr(0, 143); }});
    ASSERT_TRUE(run.killed) << "listimport ended before it could be killed: " << run.exit_code;
    EXPECT_EQ(run.exit_code, 128 + SIGKILL);

    std::string got = file_bytes(index);
    ASSERT_EQ(got.size(), old.size());
    std::size_t k = 0;
    while (k < static_cast<std::size_t>(users) &&
           got.compare(k * 143, 143, expected, k * 143, 143) == 0)
        ++k;
    EXPECT_GT(k, 0u);
    EXPECT_LT(k, static_cast<std::size_t>(users)) << "the kill came after the run";
    // Record k + 1: a start of the new record, the rest of the old one.
    std::string next = got.substr(k * 143, 143);
    std::size_t cut = 0;
    while (cut < 143 && next[cut] == expected[k * 143 + cut])
        ++cut;
    EXPECT_EQ(next.substr(cut), old.substr(k * 143 + cut, 143 - cut)) << "record " << k + 1;
    EXPECT_TRUE(got.compare((k + 1) * 143, std::string::npos, old, (k + 1) * 143) == 0)
        << "records after " << k + 1 << " changed";
    std::cout << "listimport killed: records 1.." << k << " rewritten of " << users << "\n";
}

// welcomer killed: letters reach usrltr.txt in blocks of up to 256 KiB, so the old text stays and
// the new text is the start of the full run's, its last letter perhaps cut. The operator cuts
// the file back to its last form feed line before printing, or prints it and discards the last
// page, then runs welcomer again for the applicants whose letters are missing.
TEST(Interrupted, WelcomerLeavesTheStartOfItsLetters) {
    const int signups = 20000;
    auto prepare = [&](const Board& board) {
        fs::path gen = board.root / "gen";
        generate(gen, {"--signups", std::to_string(signups), "--index", "1", "--candidates", "1"});
        fs::rename(gen / "hostsys" / "BBSSUP.TXT", board.hostsys / "bbssup.txt");
        board.write("board.inf", board_inf);
        board.write("letter.txt", body);
        board.write("usrltr.txt", "OLD LETTERS\r\n");
    };
    Board reference;
    prepare(reference);
    ASSERT_EQ(reference.run("welcomer").exit_code, 0);
    const std::string full = reference.read("usrltr.txt");

    Board board;
    prepare(board);
    const fs::path letters = board.at("usrltr.txt");
    RunResult run = board.run("welcomer", {.kill_when = [&] { return size_of(letters) > 13; }});
    ASSERT_TRUE(run.killed) << "welcomer ended before it could be killed: " << run.exit_code;
    std::string got = board.read("usrltr.txt");
    EXPECT_GT(got.size(), 13u);
    EXPECT_LT(got.size(), full.size());
    EXPECT_EQ(got, full.substr(0, got.size()));
    std::cout << "welcomer killed: " << got.size() << " of " << full.size() << " bytes, "
              << count_of(got, "\f\r\n") << " whole letters\n";
}

// --- hostile data -------------------------------------------------------------------------------

namespace {
/// Control bytes, escape sequences, Ctrl-Z, NUL, CR, LF and high bytes: typed by a stranger.
const std::string hostile = bytes("\x1b[2J\x1b]0;x\x07\0\x1a\xff\x9b\x08\x7f\r\n\t\xe9");

/// The column count after writing `text` from `column` (bytes from 0x20 count, CR resets).
std::size_t column_after(std::string_view text, std::size_t column = 0) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\r')
            column = 0;
        else if (b >= 0x20)
            column = (column + 1) % 256;
    }
    return column;
}
std::string zone_after(std::string_view text) {
    return std::string(14 - column_after(text) % 14, ' ');
}

std::string hostile_field(std::size_t width, char fill) {
    std::string f = hostile;
    while (f.size() < width)
        f += fill;
    return f.substr(0, width);
}

/// A sign-up record whose every field used by a program is hostile.
std::string hostile_signup() {
    SignupFields f{.user_id = hostile_field(29, 'U'),
                   .name_line2 = hostile_field(29, '2'),
                   .address = hostile_field(29, 'A'),
                   .address_line2 = hostile_field(29, 'B'),
                   .phone = bytes("55\x1b\0\x1a\r\n\x07"), // phone4: the 4 bytes from 4
                   .birthday = bytes("\x1b[\0\x1a\xff\r\n\x07")};
    for (int q = 1; q <= 10; ++q)
        f.answers[q] = hostile_field(79, static_cast<char>('0' + q % 10));
    return signup_record(f);
}
} // namespace

TEST(HostileData, AnswerListing) {
    std::string s = hostile_signup();
    Board board;
    board.write(board.hostsys / "bbssup.txt", s);
    ASSERT_EQ(board.run("answerlist7").exit_code, 0);
    std::string uid = signup_field(s, "user_id");
    EXPECT_EQ(board.read("quest7.rpt"), "     Question 7 Report for : " + today_text() + crlf +
                                            "UserID" + std::string(36, ' ') +
                                            "Question Answer:\r\n" + uid + zone_after(uid) +
                                            signup_field(s, "answer[7]") + crlf);
}

TEST(HostileData, IndexFeedRecordsAndTerminal) {
    std::string s = hostile_signup();
    auto phone4 = signupkit::phone4_of(signup_field(s, "phone"));
    ASSERT_EQ(std::string(phone4.data(), 4),
              bytes("\x1a\r\n\x07")); // a Ctrl-Z and a line end inside
    {
        Board board;
        board.write(board.hostsys / "bbssup.txt", s);
        RunResult run = board.run("indexfeed");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), indexed(s));
        EXPECT_EQ(run.out, std::string(phone4.data(), 4) + crlf);
    }
    {
        // On a terminal every byte outside 0x20..0x7E shows as '?'.
        const auto& phone = signupkit::field_named(signupkit::signup_fields, "phone");
        std::string s2 = s;
        s2.replace(phone.offset, phone.width, pad(bytes("555-1\x1b\x9b\0\x1a"), phone.width));
        Board board;
        board.write(board.hostsys / "bbssup.txt", s + s2);
        RunResult run = board.run("indexfeed", {.stdout_tty = true});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, "????\r\r\n????\r\r\n");
        EXPECT_EQ(board.read(board.hostsys / "userid.dta"), indexed(s) + indexed(s2));
    }
}

TEST(HostileData, SignupDupsReport) {
    std::string s = hostile_signup();
    auto phone4 = signupkit::phone4_of(signup_field(s, "phone"));
    std::string u =
        index_record(hostile_field(29, 'O'), hostile_field(29, 'o'), signup_field(s, "birthday"),
                     signup_field(s, "address").substr(0, 3) + hostile_field(26, 'a'),
                     hostile_field(29, 'b'), hostile_field(15, 'p'), {phone4.data(), 4});
    Board board;
    board.write(board.hostsys / "bbssup.txt", s);
    board.write("userid.dta", u);
    RunResult run = board.run("signupdups");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    std::string read = signup_at(s, 1);
    EXPECT_EQ(board.read("possdup.rpt"), possdup_heading() + signup_block(read, u, 'b') +
                                             signup_block(read, u, 'p') +
                                             signup_block(read, u, 'a'));
}

TEST(HostileData, IndexDupsReport) {
    std::string c =
        index_record(hostile_field(29, 'C'), hostile_field(29, 'c'),
                     bytes("\x1b[\0\x1a\xff\r\n\x07"), hostile_field(29, 'A'),
                     hostile_field(29, 'B'), hostile_field(15, 'P'), bytes("\x1a\0\r\n"));
    auto field = [&](std::string_view name) { return index_field(c, name); };
    std::string u = index_record(hostile_field(29, 'O'), hostile_field(29, 'o'), field("birthday"),
                                 field("address").substr(0, 4) + hostile_field(25, 'a'),
                                 hostile_field(29, 'b'), hostile_field(15, 'p'), field("phone4"));
    Board board;
    board.write("userid.dup", c);
    board.write("userid.dta", u);
    RunResult run = board.run("indexdups");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(board.read("cuposdup.rpt"),
              candidate_block(c, u, 'b') + candidate_block(c, u, 'p') + candidate_block(c, u, 'a'));
}

TEST(HostileData, LettersAndPasswordReport) {
    std::string s = hostile_signup();
    struct {
        const char* program;
        bool draws_passwords; ///< a password line in each letter, and the report password.dat
    } cases[] = {{"welcomer", false}, {"passnotice", true}};
    for (const auto& [program, draws_passwords] : cases) {
        SCOPED_TRACE(program);
        Board board;
        board.write(board.hostsys / "bbssup.txt", s);
        board.write("board.inf", board_inf);
        board.write("letter.txt", body);
        board.write("letter2.txt", body);
        ASSERT_EQ(board.run(program).exit_code, 0);
        std::string letters = board.read("usrltr.txt");
        const std::string blank = " " + crlf;
        auto line = [&](const std::string& text) { return "    " + text + crlf; };
        std::string uid = signup_field(s, "user_id");
        std::string expected =
            blank + blank + line(today_text()) + blank + blank + line("THE LIGHTHOUSE BBS") +
            line("1402 HARBOR VIEW DRIVE") + line("SPRINGFIELD IL 62704") + blank + blank + blank +
            blank + line(uid) + line(signup_field(s, "name_line2")) +
            line(signup_field(s, "address")) + line(signup_field(s, "address_line2")) + blank +
            line("Dear " + uid) + blank + line("Welcome to THE LIGHTHOUSE BBS") + blank +
            line("Thank you for signing up.");
        std::string item;
        if (draws_passwords) {
            const std::string lead = std::string(19, ' ') + "YOUR NEW PASSWORD WILL BE: ";
            std::size_t at = letters.find(lead);
            ASSERT_NE(at, std::string::npos);
            at += lead.size();
            item = letters.substr(at, letters.find(crlf, at) - at);
            expected += blank + lead + item + crlf + line("Thank you for signing up.");
        }
        expected += blank + blank + blank + line("Sincerely,") + blank + blank + blank +
                    line("JIM HOLLAND  SYSOP") + "\f" + crlf;
        EXPECT_EQ(letters, expected);
        if (draws_passwords) {
            std::string report = board.read("password.dat");
            std::string heading = "User Password Change Report for " + today_text() + crlf + " " +
                                  crlf + "UserID" + std::string(36, ' ') + "New Password" + crlf;
            EXPECT_EQ(report, heading + uid + zone_after(uid) + item + crlf);
        }
    }
}

TEST(HostileData, ListImportCutsTheBytesAsRead) {
    // Line reading drops NULs and keeps a LF that no CR precedes; everything else is data.
    std::string name_line =
        "User Name: " + bytes("\x1b[2J\x1b]0;x\x07\0\xff\x9b\x08\x7f\n\t\xe9") + "NAME";
    std::string phone_line = "Phone Number: " + bytes("555\x1b\x07\xff\x9b\0\n12\x7f") + "34";
    std::string text = name_line + crlf + "L2 : \x01\x02" + crlf + "Birthday" +
                       std::string(44, ' ') + "\x1b\xff/02/6\x9b" + crlf;
    for (int i = 4; i <= 6; ++i)
        text += "Line " + std::to_string(i) + crlf;
    text += phone_line + crlf;
    for (int i = 8; i <= 13; ++i)
        text += "Line " + std::to_string(i) + crlf;
    Board board;
    board.write("USERDAT.RPT", text);
    RunResult run = board.run("listimport");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto without_nul = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
        return t;
    };
    auto cut = [](const std::string& line, std::size_t a, std::size_t b) {
        return line.size() < a ? std::string() : line.substr(a - 1, b - a + 1);
    };
    std::string name = cut(without_nul(name_line), 12, 40);
    std::string phone = pad(cut(without_nul(phone_line), 15, 29), 15);
    auto phone4 = signupkit::phone4_of(phone);
    EXPECT_EQ(board.read("userid.dta"), index_record(name, "", "\x1b\xff/02/6\x9b", "", "", phone,
                                                     std::string(phone4.data(), 4)));
}

// --- lines of any length ------------------------------------------------------------------------

namespace {
constexpr std::size_t mib = 1 << 20;
/// The bound on a program's peak memory, whatever the length of a line or item.
constexpr long memory_bound_kb = 16 * 1024;

/// A long line of printable bytes with a few control and high bytes, no CR, NUL or Ctrl-Z.
std::string long_line(std::size_t length, char seed) {
    std::string line(length, seed);
    for (std::size_t i = 0; i < length; i += 4093)
        line[i] = static_cast<char>(i % 3 == 0 ? '\x1b' : i % 3 == 1 ? '\xe9' : '\n');
    return line;
}

/// A text too long to hold in a test, made as it is needed: `fill`, with the bytes of `marks`
/// in turn at every 4093rd byte but the first and the last, so that a byte moved, lost or
/// doubled shows.
struct LongText {
    std::uint64_t length;
    char fill;
    std::string marks;

    void bytes(std::uint64_t from, char* out, std::size_t count) const {
        constexpr std::uint64_t period = 4093;
        std::memset(out, fill, count);
        for (std::uint64_t i = (from + period - 1) / period * period; i < from + count; i += period)
            if (i > 0 && i + 1 < length)
                out[i - from] = marks[(i / period) % marks.size()];
    }
};

/// A file's bytes as a run of texts, in which "\x01" followed by a digit k stands for long
/// text k: the test's reference, streamed rather than held.
class Streamed {
public:
    Streamed(std::string pattern, std::vector<LongText> longs) : m_longs(std::move(longs)) {
        for (std::size_t at = 0;;) {
            std::size_t mark = pattern.find('\x01', at);
            m_parts.push_back({pattern.substr(at, mark - at), -1});
            if (mark == std::string::npos)
                break;
            m_parts.push_back({{}, pattern[mark + 1] - '0'});
            at = mark + 2;
        }
    }

    /// Up to `count` next bytes into `out`; 0 at the end.
    std::size_t read(char* out, std::size_t count) {
        while (m_part < m_parts.size()) {
            const Part& part = m_parts[m_part];
            std::uint64_t length =
                part.long_text < 0 ? part.text.size() : m_longs[part.long_text].length;
            if (m_offset == length) {
                ++m_part;
                m_offset = 0;
                continue;
            }
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, length - m_offset));
            if (part.long_text < 0)
                std::memcpy(out, part.text.data() + m_offset, n);
            else
                m_longs[part.long_text].bytes(m_offset, out, n);
            m_offset += n;
            return n;
        }
        return 0;
    }

private:
    struct Part {
        std::string text;
        int long_text; ///< or -1: the text
    };
    std::vector<LongText> m_longs;
    std::vector<Part> m_parts;
    std::size_t m_part = 0;
    std::uint64_t m_offset = 0;
};

void write_streamed(const fs::path& path, Streamed bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(mib);
    while (std::size_t n = bytes.read(chunk.data(), chunk.size()))
        out.write(chunk.data(), static_cast<std::streamsize>(n));
    ASSERT_TRUE(out.flush()) << path;
}

/// The file holds exactly the bytes of `expected`; else where it first differs.
testing::AssertionResult file_is(const fs::path& path, Streamed expected) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> want(mib), got(mib);
    for (std::uint64_t offset = 0;;) {
        std::size_t n = expected.read(want.data(), want.size());
        in.read(got.data(), static_cast<std::streamsize>(n == 0 ? 1 : n));
        auto have = static_cast<std::size_t>(in.gcount());
        if (n == 0)
            return have == 0 ? testing::AssertionSuccess()
                             : testing::AssertionFailure() << path << " is longer: " << offset;
        auto mismatch = std::mismatch(want.begin(), want.begin() + static_cast<long>(n),
                                      got.begin(), got.begin() + static_cast<long>(have));
        if (mismatch.first != want.begin() + static_cast<long>(n) || have != n)
            return testing::AssertionFailure()
                   << path << " differs at byte " << offset + (mismatch.first - want.begin())
                   << (have < n ? " (or is shorter)" : "");
        offset += n;
    }
}

/// A forked child starts with the test's resident pages, which count in its peak: give freed
/// memory back first, so that the peak is the program's own.
RunResult lean_run(const Board& board, const std::string& program) {
    malloc_trim(0);
    return board.run(program);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
constexpr bool under_address_sanitizer = __has_feature(address_sanitizer);
#else
constexpr bool under_address_sanitizer = false;
#endif
// AddressSanitizer's shadow memory and quarantine of freed blocks count in a program's peak.
#define SKIP_UNDER_ADDRESS_SANITIZER()                                                             \
    if (under_address_sanitizer)                                                                   \
    GTEST_SKIP() << "memory bounds are not measured under AddressSanitizer"

/// One letter as the letter layout gives it, with `board` texts and body `lines` as they are
/// to appear (marks of long texts among them) and the password block in bytes.
std::string letter_pattern(const std::string (&board)[4], int applicant_number,
                           const std::vector<std::string>& lines, const std::string& block) {
    const std::string record = signup_record(applicant(applicant_number));
    const std::string blank = " " + crlf;
    auto line = [&](const std::string& text) { return "    " + text + crlf; };
    std::string s = blank + blank + line(today_text()) + blank + blank;
    s += line(board[0]) + line(board[1]) + line(board[2]) + blank + blank + blank + blank;
    for (const char* field : {"user_id", "name_line2", "address", "address_line2"})
        s += line(signup_field(record, field));
    s += blank + line("Dear " + signup_field(record, "user_id")) + blank;
    s += line("Welcome to " + board[0]) + blank;
    for (const auto& text : lines)
        s += line(text);
    s += block + blank + blank + blank + line("Sincerely,") + blank + blank + blank +
         line(board[3]) + "\f" + crlf;
    return s;
}

/// The number items of the applicant lines of password.dat (user id, 13 blanks, the item).
std::vector<std::string> password_items(const std::string& report) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (int heading = 0; heading < 3; ++heading)
        at = report.find(crlf, at) + 2;
    for (std::size_t end; (end = report.find(crlf, at)) != std::string::npos; at = end + 2)
        items.push_back(report.substr(at + 42, end - at - 42));
    return items;
}
} // namespace

TEST(LongLines, LettersInBoundedMemory) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const std::uint64_t length = 200 * mib;
    // Marks that a line keeps, an unquoted item keeps, and a quoted item keeps.
    const LongText line{length, 'l', "\x1b\xe9\n \t,\""};
    const LongText item{length, 'i', "\x1b\xe9 \t\""};
    const LongText quoted{length, 'q', "\r\n, \x1b\xe9\t"};
    const std::string sign_up_board = "THE BOARD\r\nLINE 2\r\nLINE 3\r\nSIGNATURE\r\n";
    const std::string short_body = "Thank you.\r\n";
    struct Case {
        const char* name;
        const char* program;
        int applicants;
        const LongText* text;
        std::string board_inf, letter, letter2; ///< "\x01" "0": the long text
        std::string board[4];                   ///< the texts in the letter
        std::vector<std::string> body, body2;   ///< the lines in the letter
    } const cases[] = {
        {"welcomer, board_name unquoted, with blanks around it",
         "welcomer",
         1,
         &item,
         "  \t\x01"
         "0  \t  \r\nLINE 2\r\nLINE 3\r\nSIGNATURE\r\n",
         short_body,
         "",
         {"\x01"
          "0  \t",
          "LINE 2", "LINE 3", "SIGNATURE"},
         {"Thank you."},
         {}},
        {"welcomer, a body line, two letters",
         "welcomer",
         2,
         &line,
         sign_up_board,
         "first\r\n\x01"
         "0\r\nlast",
         "",
         {"THE BOARD", "LINE 2", "LINE 3", "SIGNATURE"},
         {"first",
          "\x01"
          "0",
          "last"},
         {}},
        {"passnotice, signature_line quoted",
         "passnotice",
         1,
         &quoted,
         "A\r\nB\r\nC\r\n \"\x01"
         "0\"  \r\nNEVER READ\r\n",
         short_body,
         short_body,
         {"A", "B", "C",
          "\x01"
          "0"},
         {"Thank you."},
         {"Thank you."}},
        {"passnotice, a line of letter2.txt",
         "passnotice",
         1,
         &line,
         sign_up_board,
         short_body,
         "\x01"
         "0\r\n",
         {"THE BOARD", "LINE 2", "LINE 3", "SIGNATURE"},
         {"Thank you."},
         {"\x01"
          "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LongText& text = *c.text;
        Board board;
        board.write(board.hostsys / "bbssup.txt", applicants(c.applicants));
        write_streamed(board.at("board.inf"), {c.board_inf, {text}});
        write_streamed(board.at("letter.txt"), {c.letter, {text}});
        write_streamed(board.at("letter2.txt"), {c.letter2, {text}});
        RunResult run = lean_run(board, c.program);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::cout << c.name << ": peak " << run.max_rss_kb << " KiB\n";
        EXPECT_LT(run.max_rss_kb, memory_bound_kb);
        std::vector<std::string> passwords = password_items(board.read("password.dat"));
        std::string letters;
        for (int i = 1; i <= c.applicants; ++i) {
            std::string block;
            if (std::string_view(c.program) == "passnotice") {
                ASSERT_EQ(passwords.size(), static_cast<std::size_t>(c.applicants));
                block = " " + crlf + std::string(19, ' ') +
                        "YOUR NEW PASSWORD WILL BE: " + passwords[i - 1] + crlf;
                for (const auto& text2 : c.body2)
                    block += "    " + text2 + crlf;
            }
            letters += letter_pattern(c.board, i, c.body, block);
        }
        EXPECT_TRUE(file_is(board.at("usrltr.txt"), {letters, {text}}));
    }
}

TEST(LongLines, UserDataReportInBoundedMemory) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const std::size_t length = 3 * mib;
    std::vector<std::string> lines = {"User Name: LONG NAME HERE AT COLUMN 12.....",
                                      "Line 2   : second line is long too..........",
                                      "Birthday" + std::string(44, ' ') + "01/02/65"};
    for (int i = 4; i <= 13; ++i)
        lines.push_back(i == 7 ? "Phone Number: 555-123-4567    "
                               : "Line " + std::to_string(i) + " ");
    auto line = [&](std::size_t i) {
        return lines[i] + long_line(length, static_cast<char>('a' + i));
    };
    Board board;
    {
        std::string text;
        for (std::size_t i = 0; i < 13; ++i)
            text += line(i) + crlf;
        text += block("SHORT ONE");
        board.write("USERDAT.RPT", text);
    }
    RunResult run = lean_run(board, "listimport");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::cout << "listimport: 13 lines of " << length / mib << " MiB, peak " << run.max_rss_kb
              << " KiB\n";
    EXPECT_LT(run.max_rss_kb, memory_bound_kb) << "a block is " << 13 * length / 1024 << " KiB";
    std::string phone = line(6).substr(14, 15);
    auto phone4 = signupkit::phone4_of(phone);
    EXPECT_EQ(board.read("userid.dta"),
              index_record(line(0).substr(11, 29), line(1).substr(11, 29), line(2).substr(52, 8),
                           line(3).substr(11, 29), line(4).substr(11, 29), phone,
                           std::string(phone4.data(), 4)) +
                  index_record("SHORT ONE", "second line", "01/02/65", "1 Elm St", "Shelbyville",
                               "555-123-4567", "4567"));
}

// --- screening at any size ------------------------------------------------------------------

namespace {
/// A generated realistic board (many hits) put where the programs look for it.
void generated_board(const Board& board, int signups, int index, int candidates) {
    fs::path out = board.root / "generated";
    generate(out, {"--signups", std::to_string(signups), "--index", std::to_string(index),
                   "--candidates", std::to_string(candidates)});
    fs::rename(out / "hostsys" / "BBSSUP.TXT", board.hostsys / "bbssup.txt");
    fs::rename(out / "userid.dta", board.work / "userid.dta");
    fs::rename(out / "userid.dup", board.work / "userid.dup");
    fs::remove_all(out);
}

const char* report_of(const std::string& program) {
    return program == "signupdups" ? "possdup.rpt" : "cuposdup.rpt";
}

bool empty_directory(const fs::path& dir) {
    return fs::is_empty(dir);
}
} // namespace

TEST(ScreeningAnySize, SmallBudgetSameReportInItsMemory) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    // 5,000 applicants against 20,000 users: under 10 MiB the applicants' tables come in
    // chunks, cut smaller where their hits (some 20 MB of report) fit neither the arena nor
    // the scratch file.
    Board board;
    generated_board(board, 5000, 20000, 5000);
    fs::path scratch = board.root / "scratch";
    fs::create_directories(scratch);
    // Reports are compared by their hash: the test holds no big string while a program runs,
    // since a forked child starts with the test's pages, which would count in its peak.
    auto report_hash = [&](const std::string& program) {
        std::string report = board.read(report_of(program));
        EXPECT_GT(report.size(), 2u << 20);
        return std::hash<std::string>{}(report);
    };
    for (std::string program : {"signupdups", "indexdups"}) {
        SCOPED_TRACE(program);
        RunResult full = lean_run(board, program);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        std::size_t expected = report_hash(program);
        // The default budget holds under an address space of 512 MiB too.
        RunResult limited = board.run(program, {.address_space_limit = std::size_t{512} << 20});
        ASSERT_EQ(limited.exit_code, 0) << limited.err;
        EXPECT_EQ(report_hash(program), expected);

        malloc_trim(0);
        RunResult small = board.run(
            program, {.env = {{"SIGNUPKIT_MEMORY", "10M"}, {"TMPDIR", scratch.string()}}});
        ASSERT_EQ(small.exit_code, 0) << small.err;
        std::cout << program << ": peak " << full.max_rss_kb << " KiB by default, "
                  << small.max_rss_kb << " KiB under SIGNUPKIT_MEMORY=10M\n";
        EXPECT_LE(small.max_rss_kb, 10 * 1024);
        EXPECT_EQ(report_hash(program), expected);
        EXPECT_TRUE(empty_directory(scratch)); // scratch files never had a name
    }
}

namespace {

// `outer` applicants and as many candidates, all born on one day, against `users` index users
// born that day too: every pair hits on the birthday.
void birthday_board(Board& board, int outer, int users) {
    board.write(board.hostsys / "bbssup.txt", applicants(outer));
    std::string index, candidates;
    for (int j = 1; j <= users; ++j)
        index += index_record("USER " + std::to_string(j), "", "01/02/65", "1 ELM ST", "",
                              "555-123-4567", "4567");
    for (int i = 1; i <= outer; ++i)
        candidates +=
            index_record("CANDIDATE " + std::to_string(i), "", "01/02/65", "", "", "", "");
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
}

} // namespace

TEST(ScreeningAnySize, SmallBoardUnderSmallAddressSpace) {
    SKIP_UNDER_ADDRESS_SANITIZER(); // its shadow memory needs the address space
    // The default budget is what a big board may take, not what every run asks for: a small
    // board screens in 32 MiB of address space.
    Board board;
    birthday_board(board, 20, 2000);
    for (std::string program : {"signupdups", "indexdups"}) {
        SCOPED_TRACE(program);
        RunResult full = board.run(program);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        std::string expected = board.read(report_of(program));
        EXPECT_GT(expected.size(), 100000u);
        RunResult small = board.run(program, {.address_space_limit = std::size_t{32} << 20});
        EXPECT_EQ(small.exit_code, 0) << small.err;
        EXPECT_EQ(board.read(report_of(program)), expected);
    }
}

TEST(ScreeningAnySize, BudgetFitsTheAddressSpace) {
    SKIP_UNDER_ADDRESS_SANITIZER(); // its shadow memory needs the address space
    // 1,000 applicants against 300,000 users, under `ulimit -v 40960`: the default budget, and
    // one far past what the address space allows, are cut to what the limit leaves.
    Board board;
    generated_board(board, 1000, 300000, 1000);
    for (std::string program : {"signupdups", "indexdups"}) {
        SCOPED_TRACE(program);
        RunResult full = lean_run(board, program);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        std::string expected = board.read(report_of(program));
        EXPECT_GT(expected.size(), 10000u);
        for (const char* budget : {"", "64G"}) {
            SCOPED_TRACE(std::string("SIGNUPKIT_MEMORY=") + budget);
            RunResult limited = board.run(program, {.env = {{"SIGNUPKIT_MEMORY", budget}},
                                                    .address_space_limit = std::size_t{40} << 20});
            EXPECT_EQ(limited.exit_code, 0) << limited.err;
            EXPECT_EQ(limited.err, "");
            EXPECT_TRUE(board.read(report_of(program)) == expected);
        }
    }
}

TEST(ScreeningAnySize, ScratchStaysWithinTheBudget) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    if (!is_root())
        GTEST_SKIP() << "not root: cannot mount a small tmpfs";
    // 300 applicants and as many candidates born on one day with 2,000 users: 600,000 hits,
    // which the arena of an 8 MiB budget cannot hold and which would take 96 MB as spilled
    // runs. With scratch on an 8 MiB disk the chunks are cut smaller instead; the reports
    // are those of a run with room to spare.
    Board board;
    birthday_board(board, 300, 2000);
    fs::path scratch = board.root / "scratch";
    fs::create_directories(scratch);
    SmallDisk disk(scratch, 8 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "mount -t tmpfs failed: " << disk.error();
    for (std::string program : {"signupdups", "indexdups"}) {
        SCOPED_TRACE(program);
        RunResult full = lean_run(board, program);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        std::string expected = board.read(report_of(program));
        EXPECT_GT(expected.size(), 30u << 20);
        RunResult small = board.run(
            program, {.env = {{"SIGNUPKIT_MEMORY", "8M"}, {"TMPDIR", scratch.string()}}});
        EXPECT_EQ(small.exit_code, 0) << small.err;
        EXPECT_EQ(small.err, "");
        EXPECT_TRUE(board.read(report_of(program)) == expected);
        EXPECT_TRUE(empty_directory(scratch));
    }
}

namespace {

// `outer` applicants and as many candidates, each born on a day of its own, against `users`
// index users born on those days in turn: each user hits one applicant and one candidate, on
// the birthday alone, so that a chunk's hits are mostly index records that the arena stores
// and a scratch run holds in the same room.
void one_hit_per_user_board(Board& board, int outer, int users) {
    auto day = [](int i) {
        std::string digits = std::to_string(10000000 + i);
        return digits.substr(digits.size() - 8);
    };
    std::string signups, candidates, index;
    for (int i = 1; i <= outer; ++i) {
        e2e::SignupFields f;
        f.user_id = "APPLICANT " + std::to_string(i);
        f.birthday = day(i);
        f.address = "X" + std::to_string(i);
        signups += e2e::signup_record(f);
        candidates += index_record("CANDIDATE " + std::to_string(i), "", day(i),
                                   "X" + std::to_string(i), "", "", "CCCC");
    }
    for (int j = 0; j < users; ++j)
        index += index_record("USER " + std::to_string(j), "", day(1 + j % outer),
                              "Y" + std::to_string(j), "", "", "UUUU");
    board.write(board.hostsys / "bbssup.txt", signups);
    board.write("userid.dta", index);
    board.write("userid.dup", candidates);
}

} // namespace

TEST(ScreeningAnySize, ScratchFileFailuresStopNamingTheReport) {
    // Under 9 MiB (1 MiB for the screen) the arena fills after about 1,700 of the 5,000 hits,
    // and the runs it spills fit the scratch file's limit.
    Board board;
    one_hit_per_user_board(board, 5000, 5000);
    struct Case {
        std::string name;
        fs::path scratch;
        bool small_disk;
        int exit_code;
        std::string message;
    } cases[] = {
        {"no scratch directory", board.root / "missing", false, 66, "File not found"},
        {"scratch disk full", board.root / "small", true, 74, "Disk full"},
    };
    for (const auto& c : cases) {
        for (std::string program : {"signupdups", "indexdups"}) {
            SCOPED_TRACE(c.name + ": " + program);
            std::optional<SmallDisk> disk;
            if (c.small_disk) {
                if (!is_root())
                    GTEST_SKIP() << "not root: cannot mount a small tmpfs";
                fs::create_directories(c.scratch);
                disk.emplace(c.scratch, 256 << 10);
                if (!disk->mounted())
                    GTEST_SKIP() << "mount -t tmpfs failed: " << disk->error();
            }
            RunResult run = board.run(
                program, {.env = {{"SIGNUPKIT_MEMORY", "9M"}, {"TMPDIR", c.scratch.string()}}});
            EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
            std::string line = program + ": " + report_of(program) + ": " + c.message + " (" +
                               c.scratch.string() + ": ";
            EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
            EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
            if (program == "signupdups") {
                EXPECT_EQ(board.read("possdup.rpt"),
                          "POSSIBLE DUPLICATE REPORT FOR " + today_text() + crlf);
            }
            if (disk) {
                EXPECT_TRUE(empty_directory(c.scratch));
            }
        }
    }
}
