/*
 * Turns rows of texts into plain text, CSV, JSON Lines or an .xlsx workbook. The functions at the
 * end each build one view; the caller then passes it the rows in order and finishes it once. The
 * three text formats build a row as one string and hand it to write_output, while the workbook
 * view gives cells to libxlsxwriter and puts the file at its path only in finish. A row must hold
 * a text for each column, as the views index it without a check.
 */
#include "record_views.h"

#include "host_console.h"
#include "host_file.h"
#include "stop.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace signupkit {

void write_output(std::string_view text) {
    // Cleared first, so that a value left by an earlier call is not taken for a reader that has
    // gone.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() &&
        output_reader_gone(errno))
        std::_Exit(141); // nothing is left to tell: whoever read the output has gone
}

// Buffered text may meet the closed pipe only here, so the test of write_output is needed again.
// Another failure stays in the stream's error flag.
void flush_output() {
    errno = 0;
    if (std::fflush(stdout) != 0 && output_reader_gone(errno))
        std::_Exit(141);
}

namespace {

class TextView final : public RecordView {
public:
    explicit TextView(std::vector<Column> columns) : m_columns(std::move(columns)) {}
    void row(std::span<const std::string> texts) override {
        std::string lines;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            // The first column heads the record, unpadded: "record 7".
            if (i == 0) {
                lines += m_columns[i].name + ' ' + texts[i] + '\n';
                continue;
            }
            std::string name = "  " + m_columns[i].name;
            // Two blanks and 15 for the name: "answer[2]" makes 11 characters and gets 6 blanks
            // more. The max keeps resize from cutting a longer name.
            name.resize(std::max<std::size_t>(name.size(), 17), ' ');
            lines += name + texts[i] + '\n';
        }
        write_output(lines);
    }
    void finish() override {}

private:
    std::vector<Column> m_columns;
};

/// A field of RFC 4180 CSV: in double quotes, each quote doubled, when it holds a quote, a
/// comma, a CR or an LF; as it is otherwise.
std::string csv_field(std::string_view text) {
    // An empty text holds none of the four and stays an empty field without quotes. A text such as
    // a"b becomes "a""b".
    if (text.find_first_of("\",\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// The header waits for the first row, so a run that stops before it prints nothing. With no rows
// at all, finish writes it.
class CsvView final : public RecordView {
public:
    CsvView(std::vector<Column> columns, bool on_terminal)
        : m_columns(std::move(columns)), m_on_terminal(on_terminal) {}
    void row(std::span<const std::string> texts) override {
        if (!m_headed)
            write_header();
        std::string line;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::string text = texts[i];
            // Done before the quoting, so a line feed turned into '?' no longer puts its field in
            // quotes. The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from
            // passing as control characters.
            if (m_on_terminal)
                for (char& c : text)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                        c = '?';
            line += (i == 0 ? "" : ",") + csv_field(text);
        }
        write_output(line + "\r\n");
    }
    void finish() override {
        if (!m_headed)
            write_header();
    }

private:
    void write_header() {
        std::string line;
        // An empty `line` means the first column, which holds as long as that column's name is not
        // empty.
        for (const Column& column : m_columns)
            line += (line.empty() ? "" : ",") + csv_field(column.name);
        write_output(line + "\r\n");
        m_headed = true;
    }
    std::vector<Column> m_columns;
    bool m_on_terminal;
    bool m_headed = false;
};

/// A JSON string: a quote, a backslash and every control character escaped, as JSON requires.
std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

class JsonView final : public RecordView {
public:
    explicit JsonView(std::vector<Column> columns) : m_columns(std::move(columns)) {}
    void row(std::span<const std::string> texts) override {
        std::string line = "{";
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            line += (i == 0 ? "" : ",") + json_string(m_columns[i].name) + ':';
            // Numbers and flags go out bare, so their texts must already be valid JSON, such as 7
            // or true.
            line += m_columns[i].kind == ColumnKind::Text ? json_string(texts[i]) : texts[i];
        }
        write_output(line + "}\n");
    }
    void finish() override {}

private:
    std::vector<Column> m_columns;
};

/// The text as the workbook's XML is to hold it: every control character but tab and LF (a
/// CR too, which XML would read back as LF) as _xHHHH_, and the '_' of a text that reads as
/// such an escape as _x005F_, so that a reader that undoes the escapes gets the text back.
std::string workbook_text(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Only the opening '_' is escaped: "_x0041_" becomes "_x005F_x0041_". The closing one is
        // looked at in its turn, as it may open another escape, as in "_x0041_x0042_". The size
        // test comes first, so that the seven characters are there to read.
        bool reads_as_escape = byte == '_' && i + 6 < text.size() && text[i + 1] == 'x' &&
                               std::all_of(text.begin() + i + 2, text.begin() + i + 6, is_hex) &&
                               text[i + 6] == '_';
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || reads_as_escape) {
            out += "_x00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
            out += '_';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Owns the workbook from the constructor until finish hands it to workbook_close. The sheet and
// the formats belong to the workbook and go with it.
class WorkbookView final : public RecordView {
public:
    WorkbookView(std::vector<Column> columns, std::string name, std::string path)
        : m_columns(std::move(columns)), m_name(std::move(name)), m_path(std::move(path)) {
        lxw_workbook_options options{};
        // The library then keeps just the current row in memory, so rows must be written from top
        // to bottom; m_row only grows.
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(m_path.c_str(), &options);
        if (m_book == nullptr)
            throw std::bad_alloc();
        m_sheet = workbook_add_worksheet(m_book, "records");
        m_text = workbook_add_format(m_book);
        m_header = workbook_add_format(m_book);
        if (m_sheet == nullptr || m_text == nullptr || m_header == nullptr)
            throw std::bad_alloc();
        format_set_num_format(m_text, "@"); // typed-in text stays text too
        format_set_num_format(m_header, "@");
        format_set_bold(m_header);
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            // The wider of text and name, plus 2, held between 6 and 82: a width of 20 gives 22, a
            // width of 1 under a 3-letter name gives 6.
            double width = static_cast<double>(std::clamp<std::size_t>(
                std::max(m_columns[i].width, m_columns[i].name.size()) + 2, 6, 82));
            check(worksheet_set_column(m_sheet, static_cast<lxw_col_t>(i),
                                       static_cast<lxw_col_t>(i), width,
                                       m_columns[i].kind == ColumnKind::Text ? m_text : nullptr));
            check(worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(i),
                                         m_columns[i].name.c_str(), m_header));
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
    }
    ~WorkbookView() override {
        if (m_book != nullptr)
            lxw_workbook_free(m_book); // a run that stopped: no workbook is written
    }
    void row(std::span<const std::string> texts) override {
        // m_row is the last row written, counted from 0 with the header as row 0, so LXW_ROW_MAX -
        // 1 is the sheet's last row and also the number of records it can take.
        if (m_row == LXW_ROW_MAX - 1)
            throw Stop{StopKind::PathFileAccessError, m_name,
                       "a sheet holds at most " + std::to_string(LXW_ROW_MAX - 1) +
                           " rows; take the rest with --record or --csv"};
        ++m_row;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            auto column = static_cast<lxw_col_t>(i);
            switch (m_columns[i].kind) {
            case ColumnKind::Number:
                // std::stod throws on a text that does not start as a number, and a double holds
                // whole numbers exactly only up to 2^53.
                check(worksheet_write_number(m_sheet, m_row, column, std::stod(texts[i]), nullptr));
                break;
            case ColumnKind::Flag:
                check(worksheet_write_boolean(m_sheet, m_row, column, texts[i] == "true", nullptr));
                break;
            case ColumnKind::Text:
                // workbook_text has turned a NUL into _x0000_, so c_str() does not cut the text
                // short.
                check(worksheet_write_string(m_sheet, m_row, column,
                                             workbook_text(texts[i]).c_str(), m_text));
                break;
            }
        }
    }
    void finish() override {
        // Opened here first, so that a file that cannot be written is told as every other
        // program tells it (the library would print a message of its own).
        OpenedFile probe =
            open_file(m_path, {FileAccess::WriteOnly}, FileCreation::Shared, FileFacts::Kind);
        // m_book is still set here, so after this stop the destructor frees the workbook.
        if (probe.handle == no_file)
            throw_host_error(probe.error, m_name, m_path);
        close_file(probe.handle);
        lxw_workbook* book = m_book;
        // Cleared before the close, which frees the workbook even when it fails; otherwise a throw
        // from check would have the destructor free it again.
        m_book = nullptr;
        check(workbook_close(book)); // writes the file and frees the workbook
    }

private:
    void check(lxw_error error) const {
        if (error == LXW_ERROR_MEMORY_MALLOC_FAILED)
            throw std::bad_alloc();
        if (error != LXW_NO_ERROR)
            throw Stop{StopKind::PathFileAccessError, m_name, m_path + ": " + lxw_strerror(error)};
    }
    std::vector<Column> m_columns;
    // m_name is what messages show, m_path what is opened.
    std::string m_name, m_path;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_text = nullptr;
    lxw_format* m_header = nullptr;
    lxw_row_t m_row = 0;
};

} // namespace

std::unique_ptr<RecordView> text_view(std::vector<Column> columns) {
    return std::make_unique<TextView>(std::move(columns));
}
std::unique_ptr<RecordView> csv_view(std::vector<Column> columns, bool on_terminal) {
    return std::make_unique<CsvView>(std::move(columns), on_terminal);
}
std::unique_ptr<RecordView> json_view(std::vector<Column> columns) {
    return std::make_unique<JsonView>(std::move(columns));
}
// The path is not opened here: one that cannot be written shows only at finish.
std::unique_ptr<RecordView> workbook_view(std::vector<Column> columns, std::string name,
                                          std::string path) {
    return std::make_unique<WorkbookView>(std::move(columns), std::move(name), std::move(path));
}

} // namespace signupkit
