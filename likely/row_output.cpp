/*
 * Turns pair rows into CSV or JSON Lines, a workbook, or both. The constructor builds the views
 * from one list of columns, write() strips a row to its values and hands them to the views, and
 * finish() ends the views before the output is flushed. With no view asked for, rows are dropped.
 */
#include "row_output.h"

#include "host_console.h"

namespace signupkit::likely {

namespace {

// The columns of a pair row, as pair_row() gives them.
std::vector<Column> pair_columns() {
    std::vector<Column> columns;
    // A default Pair is enough to get the names; write() passes values by position, so they must
    // come in this order.
    for (const auto& [name, value] : pair_row(Pair{})) {
        bool number = name == "new_record" || name == "old_record";
        std::size_t width = name.ends_with("_level") || name == "band" ? 12
                            : name.ends_with("_weight") || name == "score" ? 8
                            : number ? 10 : 29;
        columns.push_back({name, number ? ColumnKind::Number : ColumnKind::Text, width});
    }
    return columns;
}

std::string printable(const std::string& path) {
    std::string out;
    for (char c : path)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return out;
}

} // namespace

RowOutput::RowOutput(RowFormat format, const std::optional<std::string>& workbook) {
    if (format == RowFormat::Csv)
        m_views.push_back(csv_view(pair_columns(), stdout_is_terminal()));
    else if (format == RowFormat::Json)
        m_views.push_back(json_view(pair_columns()));
    if (workbook)
        m_views.push_back(workbook_view(pair_columns(), printable(*workbook), *workbook));
}

void RowOutput::write(const Row& row) {
    if (m_views.empty())
        return;
    m_texts.clear();
    for (const auto& [name, value] : row)
        m_texts.push_back(value);
    for (auto& view : m_views)
        view->row(m_texts);
}

void RowOutput::finish() {
    for (auto& view : m_views)
        view->finish();
    flush_output();
}

} // namespace signupkit::likely
