#include "row_output.h"

#include <cstdio>

namespace signupkit::likely {

namespace {

std::string csv_field(std::string_view text) {
    if (text.find_first_of("\",\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

void RowOutput::write(const Row& row) {
    std::string line;
    if (m_format == RowFormat::Csv) {
        if (!m_headed) {
            for (std::size_t i = 0; i < row.size(); ++i)
                line += (i ? "," : "") + csv_field(row[i].first);
            line += "\r\n";
            m_headed = true;
        }
        for (std::size_t i = 0; i < row.size(); ++i)
            line += (i ? "," : "") + csv_field(row[i].second);
        line += "\r\n";
    } else if (m_format == RowFormat::Json) {
        line = "{";
        for (std::size_t i = 0; i < row.size(); ++i)
            line += (i ? "," : "") + json_string(row[i].first) + ":" + json_string(row[i].second);
        line += "}\n";
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void RowOutput::finish(const Row& model) {
    if (m_format != RowFormat::Csv || m_headed)
        return;
    std::string line;
    for (std::size_t i = 0; i < model.size(); ++i)
        line += (i ? "," : "") + csv_field(model[i].first);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    m_headed = true;
}

} // namespace signupkit::likely
