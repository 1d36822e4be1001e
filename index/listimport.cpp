// listimport: loads the user index userid.dta from the user data report USERDAT.RPT.

#include "program.h"
#include "signup_file.h"
#include "text_reader.h"
#include "userdat_report.h"

using namespace signupkit;

constexpr std::string_view help_text =
    "Usage: listimport\n"
    "Reads USERDAT.RPT, a user data report of 13-line blocks, and writes one record\n"
    "per block into userid.dta from record 1 upward; records after the last block\n"
    "stay as they were. Stops at the end of the report or at a line 1 or 2 of a\n"
    "block that begins with \"Total\". Both files are in the current directory.\n"
    "Takes no arguments. See listimport(1).\n";

static void import_report(Run& run) {
    auto report = TextReader::open(run, "USERDAT.RPT");
    auto index = IndexFile::open(run, "userid.dta", LockKind::Exclusive);
    UserdatReport blocks(report);
    // One record serves all blocks, since read_block gives true only after assigning all seven
    // fields.
    IndexRecord record;
    // A report of two blocks and a "Total" line writes records 1 and 2; the third call gives
    // false. One that ends inside block 3 stops by exception, after records 1 and 2 have gone to
    // the index.
    for (std::uint64_t r = 1; blocks.read_block(record); ++r)
        index.write(r, record);
}

int main(int argc, char** argv) {
    return run_program(argc, argv, {"listimport", help_text}, import_report);
}
