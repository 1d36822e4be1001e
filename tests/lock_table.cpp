#include "lock_table.h"

#include "signupkit_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace locks {

namespace {

// Plain string scanning: std::regex trips GCC 12's uninitialised-use warning under the sanitizers.

/// The `quoted` names of `text` in order, each with what follows its closing quote.
std::vector<std::pair<std::string, std::string_view>> quoted(std::string_view text) {
    std::vector<std::pair<std::string, std::string_view>> found;
    for (std::size_t at = text.find('`'); at != std::string_view::npos;) {
        std::size_t end = text.find('`', at + 1);
        if (end == std::string_view::npos)
            break;
        found.emplace_back(std::string(text.substr(at + 1, end - at - 1)), text.substr(end + 1));
        at = text.find('`', end + 1);
    }
    return found;
}

/// "answerlist10" as {"answerlist", 10}; the number is -1 when the name ends in no digit.
std::pair<std::string, int> split_number(const std::string& name) {
    std::size_t digits = name.find_last_not_of("0123456789") + 1;
    if (digits == name.size() || digits == 0)
        return {name, -1};
    return {name.substr(0, digits), std::stoi(name.substr(digits))};
}

/// The programs a row's first cell names: "`a2` ... `a10`" is a range of numbered names.
std::vector<std::pair<std::string, std::string>> row_programs(std::string_view cell) {
    auto names = quoted(cell);
    std::vector<std::pair<std::string, std::string>> programs;
    if (names.size() == 2 && cell.find("...") != std::string_view::npos) {
        auto [stem, first] = split_number(names[0].first);
        auto [last_stem, last] = split_number(names[1].first);
        if (first >= 0 && last >= first && stem == last_stem) {
            for (int n = first; n <= last; ++n)
                programs.emplace_back(stem + std::to_string(n), std::to_string(n));
            return programs;
        }
    }
    for (auto& [program, rest] : names)
        programs.emplace_back(program, "");
    return programs;
}

/// "questN.rpt" with N, after a small letter and before the dot, as `number`.
std::string numbered_file(std::string file, const std::string& number) {
    std::size_t n = file.find("N.");
    if (!number.empty() && n != std::string::npos && n > 0 &&
        std::islower(static_cast<unsigned char>(file[n - 1])))
        file.replace(n, 1, number);
    return file;
}

// Where fill_board puts the board's files under c:\hostsys; any other file is work/NAME.
struct BoardFile {
    std::string_view name;
    std::string_view path; ///< relative to the board's root
};
constexpr BoardFile board_files[] = {
    {"c:\\hostsys\\bbssup.txt", "drive/hostsys/BBSSUP.TXT"},
    {"c:\\hostsys\\userid.dta", "drive/hostsys/userid.dta"},
};

std::filesystem::path board_file(const std::string& name) {
    for (const BoardFile& file : board_files)
        if (file.name == name)
            return file.path;
    return "work/" + name;
}

} // namespace

std::vector<LockRow> lock_table() {
    std::ifstream in(std::string(SIGNUPKIT_SOURCE_DIR) + "/docs/locking.md");
    EXPECT_TRUE(in) << "docs/locking.md cannot be read";
    std::vector<LockRow> rows;
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## "))
            in_table = line.starts_with("## Which locks each program takes");
        if (!in_table || !line.starts_with("| `"))
            continue;
        std::size_t bar = line.find(" | ");
        std::string_view view = line;
        std::string_view programs = view.substr(2, bar - 2), locks = view.substr(bar + 3);
        for (auto& [program, number] : row_programs(programs)) {
            LockRow row{program, {}, locks.find("the file it shows") != std::string_view::npos};
            // Each lock is a quoted name, a blank and S, X or X+.
            for (auto& [file, rest] : quoted(locks))
                if (rest.size() >= 2 && rest[0] == ' ' && (rest[1] == 'S' || rest[1] == 'X') &&
                    (rest.size() == 2 || !std::isalnum(static_cast<unsigned char>(rest[2]))))
                    row.locks.push_back({numbered_file(file, number), rest[1] == 'X',
                                         rest[1] == 'X' && rest.size() > 2 && rest[2] == '+'});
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
        c.first_path = board_file(c.first_file);
        for (const TableLock& lock : row->locks)
            if (lock.exclusive) {
                c.outputs.push_back(board_file(lock.file));
                c.kind = lock.appended ? Output::Appended : Output::Afresh;
            }
        all.push_back(std::move(c));
    }
    return all;
}

} // namespace locks
