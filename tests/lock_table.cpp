#include "lock_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace locks {

namespace {

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator at(text.begin(), text.end(), pattern), end; at != end; ++at)
        found.push_back((*at)[1]);
    return found;
}

/// The programs a row's first cell names: "`a` ... `b`" with numbered names is a range.
std::vector<std::pair<std::string, std::string>> row_programs(const std::string& cell) {
    static const std::regex name("`([^`]+)`");
    std::vector<std::string> names = matches(cell, name);
    static const std::regex numbered("([a-z]+)([0-9]+)");
    std::smatch first, last;
    if (names.size() == 2 && cell.find("...") != std::string::npos &&
        std::regex_match(names[0], first, numbered) &&
        std::regex_match(names[1], last, numbered) && first[1] == last[1]) {
        std::vector<std::pair<std::string, std::string>> range;
        for (int n = std::stoi(first[2]); n <= std::stoi(last[2]); ++n)
            range.emplace_back(first[1].str() + std::to_string(n), std::to_string(n));
        return range;
    }
    std::vector<std::pair<std::string, std::string>> programs;
    for (auto& program : names)
        programs.emplace_back(program, "");
    return programs;
}

} // namespace

std::vector<LockRow> lock_table() {
    std::ifstream in(std::string(SIGNUPKIT_SOURCE_DIR) + "/docs/locking.md");
    EXPECT_TRUE(in) << "docs/locking.md cannot be read";
    std::vector<LockRow> rows;
    bool in_table = false;
    static const std::regex lock("`([^`]+)` ([SX])\\b");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## "))
            in_table = line.starts_with("## Which locks each program takes");
        if (!in_table || !line.starts_with("| `"))
            continue;
        std::size_t bar = line.find(" | ");
        std::string programs = line.substr(2, bar - 2), locks = line.substr(bar + 3);
        for (auto& [program, number] : row_programs(programs)) {
            LockRow row{program, {}, locks.find("the file it shows") != std::string::npos};
            for (std::sregex_iterator at(locks.begin(), locks.end(), lock), end; at != end;
                 ++at) {
                std::string file = (*at)[1];
                static const std::regex numbered_file("([a-z])N\\.");
                if (!number.empty())
                    file = std::regex_replace(file, numbered_file, "$1" + number + ".");
                row.locks.push_back({file, (*at)[2] == "X"});
            }
            rows.push_back(std::move(row));
        }
    }
    EXPECT_FALSE(rows.empty()) << "docs/locking.md has no lock table";
    return rows;
}

} // namespace locks
