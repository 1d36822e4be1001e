// Where the DOS names lead on Windows: c:\hostsys under BBS_DRIVE_C or the real drive C:, no
// directory listed (the file system ignores case itself).

#include "board_path.h"
#include "scratch_dir.h"
#include "stop.h"

using namespace signupkit;

using HostPathTest = ScratchDir;

TEST_F(HostPathTest, DriveFromTheEnvironmentInAnyFormWindowsTakes) {
    std::string dir = m_dir.string(); // C:\users\...\Temp\signupkit-unit-...
    // The drive as given, then the names as the program spells them.
    struct Case {
        std::string drive, prefix;
    } cases[] = {
        {dir, dir + "\\"},
        {dir + "\\", dir + "\\"},
        {dir + "/", dir + "/"},
        {"..\\" + m_dir.filename().string(), "..\\" + m_dir.filename().string() + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        set_test_env("BBS_DRIVE_C", c.drive);
        EXPECT_EQ(host_path("c:\\hostsys\\bbssup.txt"), c.prefix + "hostsys\\bbssup.txt");
        EXPECT_EQ(host_path("C:\\HOSTSYS\\USERID.DTA"), c.prefix + "HOSTSYS\\USERID.DTA");
    }
    // Names without a directory stay as the program spells them, in the current directory.
    write_file("POSSDUP.RPT", "");
    EXPECT_EQ(host_path("possdup.rpt"), "possdup.rpt");
}

TEST_F(HostPathTest, UnsetOrEmptyDriveIsTheRealDriveC) {
    for (const char* value : {"", "unset"}) {
        SCOPED_TRACE(value);
        set_test_env("BBS_DRIVE_C", std::string(value) == "unset" ? "" : value);
        EXPECT_EQ(host_path("c:\\windows"), "C:\\windows");
    }
}

TEST_F(HostPathTest, MissingDirectoryIsPathNotFound) {
    std::filesystem::remove_all("hostsys");
    write_file("hostsys", "a file, not a directory");
    for (std::string drive : {m_dir.string(), m_dir.string() + "\\no-such-drive"}) {
        SCOPED_TRACE(drive);
        set_test_env("BBS_DRIVE_C", drive);
        try {
            host_path("c:\\hostsys\\bbssup.txt");
            FAIL() << "resolved";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.kind, StopKind::PathNotFound);
            EXPECT_EQ(stop.name, "c:\\hostsys\\bbssup.txt");
        }
    }
}
