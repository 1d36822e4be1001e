#pragma once
// The pairs as rows of the record views: CSV or JSON Lines on standard output, a workbook.

#include "report.h"
#include "record_views.h"

#include <memory>
#include <optional>
#include <string>

namespace signupkit::likely {

enum class RowFormat { None, Csv, Json };

/// The rows of the pairs in every view the options ask for.
class RowOutput {
public:
    RowOutput(RowFormat format, const std::optional<std::string>& workbook);
    void write(const Row& row);
    /// At the end: the views are finished (a CSV without rows still gets its header).
    void finish();

private:
    std::vector<std::unique_ptr<RecordView>> m_views;
    std::vector<std::string> m_texts;
};

} // namespace signupkit::likely
