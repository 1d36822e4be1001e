#pragma once
// USERDAT.RPT, the printed user data report: one user per block of 13 lines.

#include "records.h"
#include "text_reader.h"

#include <string>

namespace signupkit {

inline constexpr int userdat_block_lines = 13;

/// The blocks of a user data report, read one at a time from `report`.
class UserdatReport {
public:
    explicit UserdatReport(TextReader& report) : m_report(report) {}

    /// Reads the next block into `record`, all seven fields assigned: name from line 1,
    /// name_line2 from line 2 (columns 12-40), birthday from line 3 (53-60), address and
    /// address_line2 from lines 4 and 5 (12-40), phone from line 7 (15-29), each cut short where
    /// its line is and filled with blanks; phone4 by the phone4 rule on the stored phone.
    /// Gives false at the end of the report: no input left before the block, or a line 1 or 2
    /// that begins with "Total" (exact case; nothing after that line is read). Stops with
    /// "Input past end of file" when the report ends inside a block; `record` is then left as
    /// it was.
    bool read_block(IndexRecord& record);

private:
    TextReader& m_report;
    /// The columns kept of each line of the block at hand; reused from block to block.
    std::string m_kept[userdat_block_lines];
};

} // namespace signupkit
