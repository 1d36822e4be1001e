/*
 * Turns cell writes into libxlsxwriter calls on a single worksheet and hands each library status
 * back as text. The constructor makes the workbook, its sheet and two shared cell formats, which
 * every later call reaches through one private struct. Rows must be written in ascending order,
 * because constant-memory mode flushes a row once a later one begins. The workbook is freed
 * exactly once, by close() or, failing that, by the destructor.
 */
#include "host_workbook.h"

#include <xlsxwriter.h>

#include <new>

namespace signupkit {

const std::uint32_t HostWorkbook::max_rows = LXW_ROW_MAX;

// Only `book` is freed explicitly: the sheet and both formats belong to the workbook and go with
// it.
struct HostWorkbook::Book {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* text = nullptr;
    lxw_format* header = nullptr;

    // Plain gives nullptr, which the library takes as no format.
    lxw_format* format(Style style) const {
        return style == Style::Text ? text : style == Style::Header ? header : nullptr;
    }
};

namespace {
std::string reason(lxw_error error) {
    if (error == LXW_ERROR_MEMORY_MALLOC_FAILED)
        throw std::bad_alloc();
    return error == LXW_NO_ERROR ? std::string() : std::string(lxw_strerror(error));
}
} // namespace

HostWorkbook::HostWorkbook(const std::string& path, const std::string& sheet)
    : m_book(std::make_unique<Book>()) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_book->book = workbook_new_opt(path.c_str(), &options);
    if (m_book->book == nullptr)
        throw std::bad_alloc();
    m_book->sheet = workbook_add_worksheet(m_book->book, sheet.c_str());
    m_book->text = workbook_add_format(m_book->book);
    m_book->header = workbook_add_format(m_book->book);
    if (m_book->sheet == nullptr || m_book->text == nullptr || m_book->header == nullptr) {
        // A constructor that throws never reaches the destructor, and deleting Book does not free
        // the library's workbook, so it is released here.
        lxw_workbook_free(m_book->book);
        throw std::bad_alloc();
    }
    // "@" is the spreadsheet number format for text.
    format_set_num_format(m_book->text, "@");
    format_set_num_format(m_book->header, "@");
    format_set_bold(m_book->header);
}

HostWorkbook::~HostWorkbook() {
    if (m_book->book != nullptr)
        lxw_workbook_free(m_book->book);
}

std::string HostWorkbook::set_column(std::uint16_t column, double width, Style style) {
    return reason(
        worksheet_set_column(m_book->sheet, column, column, width, m_book->format(style)));
}

std::string HostWorkbook::write_text(std::uint32_t row, std::uint16_t column,
                                     const std::string& text, Style style) {
    return reason(
        worksheet_write_string(m_book->sheet, row, column, text.c_str(), m_book->format(style)));
}

std::string HostWorkbook::write_number(std::uint32_t row, std::uint16_t column, double value) {
    return reason(worksheet_write_number(m_book->sheet, row, column, value, nullptr));
}

std::string HostWorkbook::write_flag(std::uint32_t row, std::uint16_t column, bool value) {
    return reason(worksheet_write_boolean(m_book->sheet, row, column, value, nullptr));
}

// The count is also the index of the first scrolling row: 1 keeps row 0 in view. The 0 freezes no
// columns.
void HostWorkbook::freeze_rows(std::uint32_t rows) {
    worksheet_freeze_panes(m_book->sheet, rows, 0);
}

std::string HostWorkbook::close() {
    lxw_workbook* book = m_book->book;
    // Cleared before the call because workbook_close() frees the workbook even when it fails, and
    // reason() may throw; the destructor would otherwise free it again.
    m_book->book = nullptr;
    return reason(workbook_close(book)); // writes the file and frees the workbook
}

} // namespace signupkit
