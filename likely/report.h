#pragma once
// likedup.rpt, and the same pairs as rows of named columns for CSV, JSON Lines or a workbook.

#include "screen.h"
#include "text_writer.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace signupkit::likely {

/// "12.34", "-0.05", "0.00": hundredths of a bit as a decimal.
std::string bits_text(std::int32_t hundredths);

class Report {
public:
    Report(TextWriter& out, const Settings& settings);
    /// The heading: the date, what is screened against what, the thresholds.
    void heading(std::string_view date);
    void pair(const Pair& pair, std::int32_t prior);
    void footer(const Outcome& outcome);

private:
    void section(Band band);
    TextWriter& m_out;
    const Settings& m_settings;
    int m_section = -1; ///< the band whose heading was written last
};

/// One pair as named columns, values in UTF-8: band, score, new_record, old_record, new_name,
/// old_name, then FIELD_new, FIELD_old, FIELD_level, FIELD_weight for each of the six fields.
using Row = std::vector<std::pair<std::string, std::string>>;
Row pair_row(const Pair& pair);

} // namespace signupkit::likely
