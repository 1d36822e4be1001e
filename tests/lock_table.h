#pragma once
// The lock table of docs/locking.md ("Which locks each program takes, in order"), read as the
// tests' list of what each program locks: a program is named once in the registry and once in
// that table, and the tests of runs at once take both from there.

#include "locks_support.h"

#include <string>
#include <string_view>
#include <vector>

namespace locks {

struct TableLock {
    std::string file; ///< as the program names it: "c:\hostsys\bbssup.txt", "quest2.rpt"
    bool exclusive;   ///< X or X+; S otherwise
    bool appended = false; ///< X+: the program appends to it; X alone: writes it afresh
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

/// A case of runs at once for every registered program with a row (but passnotice, which has a
/// test of its own): its first lock is where the runs wait, its exclusive locks are its outputs,
/// on a board of `board_size(family)` applicants. A program that locks the file it shows is
/// given the index. With `one_per_page`, of the programs that share a page (one source built
/// several times) only the first.
std::vector<Case> table_cases(int (*board_size)(std::string_view family), bool one_per_page);

} // namespace locks
