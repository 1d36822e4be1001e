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
    // One set of line buffers for every block: a report of a million blocks allocates once.
    thread_local std::string lines[userdat_block_lines];
    report.read_line(lines[0]);
    if (is_total_line(lines[0]))
        return false;
    report.read_line(lines[1]);
    if (is_total_line(lines[1]))
        return false;
    for (int line = 3; line <= userdat_block_lines; ++line)
        report.read_line(lines[line - 1]);
    const std::string& name = lines[0];
    const std::string& name_line2 = lines[1];
    const std::string& birthday = lines[2];
    const std::string& address = lines[3];
    const std::string& address_line2 = lines[4];
    const std::string& phone = lines[6];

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
