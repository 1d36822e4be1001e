#pragma once
// Views of records for people and for other programs: rows of named text columns written as
// text, CSV, JSON Lines or a workbook. signupdump writes the board's records through them.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace signupkit {

class Run;

/// What a column holds. A Number is decimal digits; a Flag "true" or "false". JSON writes them
/// bare, the workbook as a number and a boolean; every other view as their text.
enum class ColumnKind { Text, Number, Flag };

struct Column {
    std::string name; ///< a plain identifier: letters, digits and '_'
    ColumnKind kind = ColumnKind::Text;
    std::size_t width = 0; ///< the widest text it can hold, for the workbook's widths
};

/// One row: a text for each column, in the columns' order, UTF-8.
using Row = std::vector<std::string>;

/// A sink of rows: `row` once for each row, then `finish` once at the end. Stops as the file
/// layer does when its output cannot be written.
class RecordView {
public:
    virtual ~RecordView() = default;
    virtual void row(std::span<const std::string> texts) = 0;
    virtual void finish() = 0;
};

/// For people: each row as a line "FIRST-NAME FIRST-TEXT", then a line "  NAME  TEXT" for each
/// other column, names padded to 15. The texts must be safe to show as they are.
std::unique_ptr<RecordView> text_view(std::vector<Column> columns);

/// RFC 4180: a header row of the column names, then a row for each, CR LF after each; a field
/// in double quotes (each quote doubled) when it holds a quote, a comma, a CR or an LF. With
/// `on_terminal`, where a control character would act on the screen rather than show, each is
/// written as '?'.
std::unique_ptr<RecordView> csv_view(std::vector<Column> columns, bool on_terminal);

/// JSON Lines: one object for each row, its members the columns in order, LF after each.
std::unique_ptr<RecordView> json_view(std::vector<Column> columns);

/// A workbook (.xlsx) written to the host path `path` (shown as `name`) when the view
/// finishes: a sheet with the column names as a frozen header row and a row for each; every
/// Text column a text cell (never a number or a formula), widths to the columns' widths. A
/// control character, which the workbook's XML cannot hold, and a text that reads as one of
/// the format's escapes ("_x0041_") are written as the format's own _xHHHH_ escapes, so that
/// a spreadsheet reads back exactly the text given. Rows stream to scratch files of the
/// system's temporary folder, so that memory stays bounded.
std::unique_ptr<RecordView> workbook_view(std::vector<Column> columns, std::string name,
                                          std::string path);

/// Writes `text` to standard output. A viewer's manners: when the program that reads the
/// output has gone away (a broken pipe), the program ends at once, silently, with exit 141,
/// as the broken-pipe signal would end it.
void write_output(std::string_view text);

/// Flushes standard output with the same manners; any other failure is left for the end of
/// the run to report.
void flush_output();

} // namespace signupkit
