#pragma once
// The lock table of docs/locking.md ("Which locks each program takes, in order"), read as the
// tests' list of what each program locks: a program is named once in the registry and once in
// that table, and the tests of runs at once take both from there.

#include <string>
#include <vector>

namespace locks {

struct TableLock {
    std::string file; ///< as the program names it: "c:\hostsys\bbssup.txt", "quest2.rpt"
    bool exclusive;   ///< X; S otherwise
};

struct LockRow {
    std::string program;
    std::vector<TableLock> locks; ///< in the order taken
    bool locks_its_argument;      ///< "the file it shows, S": the file named on its command line
};

/// One row per program, in the table's order. A row for "`answerlist2` ... `answerlist10`" gives
/// one per number, "questN.rpt" becoming that number's file. Fails the test when the file or
/// its table cannot be read.
std::vector<LockRow> lock_table();

} // namespace locks
