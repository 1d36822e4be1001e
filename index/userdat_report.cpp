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

bool UserdatReport::read_block(IndexRecord& record) {
    if (m_report.end_of_input())
        return false;
    // Of each line only the columns that the fields are cut from are kept ("Total" lies inside
    // them too), so a block of long lines costs no more than a block of short ones; the lines
    // that give no field keep nothing.
    constexpr std::size_t kept_columns[userdat_block_lines] = {40, 40, 60, 40, 40, 0, 29};
    for (int i = 0; i < userdat_block_lines; ++i) {
        m_report.read_line(m_kept[i], kept_columns[i]);
        if (i < 2 && is_total_line(m_kept[i]))
            return false;
    }
    const std::string& name = m_kept[0];
    const std::string& name_line2 = m_kept[1];
    const std::string& birthday = m_kept[2];
    const std::string& address = m_kept[3];
    const std::string& address_line2 = m_kept[4];
    const std::string& phone = m_kept[6];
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
