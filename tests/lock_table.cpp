#include "lock_table.h"

#include "signupkit_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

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

// The board's files as the programs name them, where fill_board puts them and how the programs
// write them; any other file is work/NAME, written afresh.
struct BoardFile {
    std::string_view name;
    std::string_view path; ///< relative to the board's root
    Output kind;
};
constexpr BoardFile board_files[] = {
    {"c:\\hostsys\\bbssup.txt", "drive/hostsys/BBSSUP.TXT", Output::Afresh},
    {"c:\\hostsys\\userid.dta", "drive/hostsys/userid.dta", Output::Appended},
    {"usrltr.txt", "work/usrltr.txt", Output::Appended},
    {"password.dat", "work/password.dat", Output::Appended},
};

std::pair<std::filesystem::path, Output> board_file(const std::string& name) {
    for (const BoardFile& file : board_files)
        if (file.name == name)
            return {file.path, file.kind};
    // The answer listings append to their questN.rpt.
    bool listing = name.starts_with("quest") && name.ends_with(".rpt");
    return {"work/" + name, listing ? Output::Appended : Output::Afresh};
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

std::vector<Case> table_cases(int (*board_size)(std::string_view family), bool one_per_page) {
    std::vector<LockRow> table = lock_table();
    std::vector<Case> all;
    std::set<std::string_view> pages;
    for (const auto& program : signupkit::registered_programs) {
        auto row = std::find_if(table.begin(), table.end(),
                                [&](const LockRow& r) { return r.program == program.name; });
        // passnotice: its passwords differ from run to run
        // (RunsAtOnce.PasswordNoticesLeaveWholeSectionsAndLetterSets).
        if (row == table.end() || program.name == "passnotice")
            continue; // LockTable.NamesEveryProgram fails for a missing row
        if (!pages.insert(program.page).second && one_per_page)
            continue;
        Case c{std::string(program.name), board_size(program.family), {}, {}, {}, {},
               Output::Afresh};
        if (row->locks_its_argument) {
            c.args = {"userid.dta"};
            c.first_file = "userid.dta";
        } else if (!row->locks.empty()) {
            c.first_file = row->locks.front().file;
        }
        c.first_path = board_file(c.first_file).first;
        for (const TableLock& lock : row->locks)
            if (lock.exclusive) {
                auto [path, kind] = board_file(lock.file);
                c.outputs.push_back(path);
                c.kind = kind;
            }
        all.push_back(std::move(c));
    }
    return all;
}

} // namespace locks
