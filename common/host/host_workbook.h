#pragma once
// Workbooks (.xlsx), written by libxlsxwriter. The library opens the workbook's file and its
// scratch files itself (in the system's temporary folder), so it is used here, in the host
// layer, and nowhere above it. One source for both hosts.

#include <cstdint>
#include <memory>
#include <string>

namespace signupkit {

/// One sheet of cells, streamed row by row (in order) to scratch files, so that memory stays
/// bounded, and written to its file by close(). Each call gives the library's reason when it
/// fails, empty when it does not; one that runs out of memory throws std::bad_alloc.
class HostWorkbook {
public:
    /// The rows a sheet holds, the header row among them.
    static const std::uint32_t max_rows;
    enum class Style {
        Plain,
        Text,   ///< a text format: what is typed in later stays text too
        Header, ///< bold, and a text format
    };

    /// A workbook to be written to `path`, with the one sheet `sheet`.
    HostWorkbook(const std::string& path, const std::string& sheet);
    /// A workbook that was not closed is not written.
    ~HostWorkbook();
    HostWorkbook(const HostWorkbook&) = delete;
    HostWorkbook& operator=(const HostWorkbook&) = delete;

    std::string set_column(std::uint16_t column, double width, Style style);
    std::string write_text(std::uint32_t row, std::uint16_t column, const std::string& text,
                           Style style);
    std::string write_number(std::uint32_t row, std::uint16_t column, double value);
    std::string write_flag(std::uint32_t row, std::uint16_t column, bool value);
    /// Keeps the first `rows` rows in view when the sheet scrolls.
    void freeze_rows(std::uint32_t rows);
    /// Writes the file and frees the workbook; no call may follow.
    std::string close();

private:
    struct Book;
    std::unique_ptr<Book> m_book;
};

} // namespace signupkit
