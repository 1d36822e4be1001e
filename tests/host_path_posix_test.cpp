/*
 * Checks how host_path turns DOS-style names into POSIX paths: which directory stands for drive
 * c:, how names match without regard to case, and which failures become a Stop. Each test compares
 * the returned string or the Stop exactly, so the spelling of a result counts as much as the file
 * it leads to.
 */
#include "board_path.h"
#include "scratch_dir.h"
#include "stop.h"

using namespace signupkit;

using HostPathTest = ScratchDir;

TEST_F(HostPathTest, DriveCAndCaseInsensitiveMatching) {
    std::filesystem::rename("hostsys", "HostSys");
    write_file("HostSys/BBSSUP.TXT", "x");
    EXPECT_EQ(host_path("c:\\hostsys\\bbssup.txt"), m_dir.string() + "/HostSys/BBSSUP.TXT");
    // A missing file keeps the program's spelling.
    EXPECT_EQ(host_path("c:\\hostsys\\userid.dta"), m_dir.string() + "/HostSys/userid.dta");
    write_file("POSSDUP.RPT", "");
    EXPECT_EQ(host_path("possdup.rpt"), "POSSDUP.RPT");
    EXPECT_EQ(host_path("quest2.rpt"), "quest2.rpt");
}

TEST_F(HostPathTest, ExactMatchWinsThenFirstInByteOrder) {
    write_file("Userid.dta", "");
    write_file("USERID.DTA", "");
    write_file("userID.dta", "");
    // Capitals sort before small letters: USERID.DTA beats Userid.dta at the second byte, S (0x53)
    // against s (0x73).
    EXPECT_EQ(host_path("userid.dta"), "USERID.DTA");
    write_file("userid.dta", "");
    EXPECT_EQ(host_path("userid.dta"), "userid.dta");
}

TEST_F(HostPathTest, MissingDirectoryIsPathNotFound) {
    std::filesystem::remove_all("hostsys");
    write_file("hostsys", "a file, not a directory");
    for (const char* drive : {"", "/nonexistent-drive"}) {
        // The empty first value keeps the scratch drive, where hostsys is a plain file; the second
        // replaces the drive itself.
        if (*drive)
            setenv("BBS_DRIVE_C", drive, 1);
        try {
            host_path("c:\\hostsys\\bbssup.txt");
            FAIL() << "resolved";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.kind, StopKind::PathNotFound);
            EXPECT_EQ(stop_message(stop.kind), "Path not found");
        }
    }
}

TEST_F(HostPathTest, UnsetDriveIsRoot) {
    unsetenv("BBS_DRIVE_C");
    EXPECT_EQ(host_path("c:\\tmp"), "/tmp");
    setenv("BBS_DRIVE_C", "", 1);
    EXPECT_EQ(host_path("c:\\tmp"), "/tmp");
}
