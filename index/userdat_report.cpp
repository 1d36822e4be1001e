#include "userdat_report.h"

#include <string>
#include <string_view>

namespace signupkit {

namespace {
bool is_total_line(std::string_view line) {
    return line.starts_with("Total");
}

/// Columns first to last (from 1) of a line; only those that exist.
std::string_view cut(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first)
        return {};
    return line.substr(first - 1, last - first + 1);
}
} // namespace

bool read_userdat_block(TextReader& report, IndexRecord& record) {
    if (report.end_of_input())
        return false;
    std::string name = report.read_line();
    if (is_total_line(name))
        return false;
    std::string name_line2 = report.read_line();
    if (is_total_line(name_line2))
        return false;
    std::string birthday = report.read_line();
    std::string address = report.read_line();
    std::string address_line2 = report.read_line();
    report.read_line();
    std::string phone = report.read_line();
    for (int line = 8; line <= userdat_block_lines; ++line)
        report.read_line();

    // Only a whole block reaches the record.
    assign(record.name, cut(name, 12, 40));
    assign(record.name_line2, cut(name_line2, 12, 40));
    assign(record.birthday, cut(birthday, 53, 60));
    assign(record.address, cut(address, 12, 40));
    assign(record.address_line2, cut(address_line2, 12, 40));
    assign(record.phone, cut(phone, 15, 29));
    std::array<char, 4> phone4 = phone4_of(field(record.phone));
    assign(record.phone4, {phone4.data(), phone4.size()});
    return true;
}

} // namespace signupkit
