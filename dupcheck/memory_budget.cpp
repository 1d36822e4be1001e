/*
 * Works out how many bytes the enumeration may hold. The environment text is parsed into a size,
 * that size or the default is cut to the host's limits, and the share of the rest of the program
 * is taken off, down to a fixed floor. Unset or empty text means the default, while malformed text
 * throws.
 */
#include "memory_budget.h"

#include "host_environment.h"
#include "program.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace signupkit {

std::optional<std::size_t> parse_memory_size(std::string_view text) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Checked before multiplying, so the 64-bit value cannot wrap: the largest value let
        // through, times ten plus nine, ends at most one above 2^63, which the later range check
        // refuses.
        if (value > (std::uint64_t{1} << 63) / 10)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    }
    if (digits == 0)
        return std::nullopt;
    std::string_view unit = text.substr(digits);
    int shift = 0;
    if (!unit.empty()) {
        switch (unit[0]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return std::nullopt;
        }
        unit.remove_prefix(1);
        // 64M, 64MB and 64MiB are all the same size; 64Mb is refused, since only the unit letter
        // may be in either case.
        if (!unit.empty() && unit != "B" && unit != "iB")
            return std::nullopt;
    }
    // Compared before shifting so that no bits are lost: with G the bound is 2^33, which shifts to
    // exactly 2^63.
    if (value == 0 || value > (std::uint64_t{1} << (63 - shift)))
        return std::nullopt;
    value <<= shift;
    if (value > static_cast<std::size_t>(-1))
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::size_t screening_budget(std::optional<std::size_t> setting, const MemoryLimits& limits) {
    std::uint64_t budget = setting.value_or(default_memory_budget);
    // A budget the host will not give ends the run with "Out of memory" however the board
    // looks, or gets the process killed: take what the limits leave instead.
    if (limits.group)
        budget = std::min(budget, *limits.group);
    // The zero stands in when more is mapped than the limit allows, where the unsigned subtraction
    // would wrap to a huge budget.
    if (limits.address_space)
        budget = std::min(budget, *limits.address_space > limits.address_space_in_use
                                      ? *limits.address_space - limits.address_space_in_use
                                      : 0);
    // Adding on this side keeps the subtraction from going below zero: 64 MiB leaves 56 MiB, and 9
    // MiB or less gives the 1 MiB floor.
    return budget > memory_outside_screening + least_screening_budget
               ? static_cast<std::size_t>(budget - memory_outside_screening)
               : least_screening_budget;
}

std::size_t screening_budget_from_environment() {
    std::optional<std::size_t> setting;
    std::optional<std::string> text = environment_variable(memory_variable);
    if (text && !text->empty()) {
        setting = parse_memory_size(*text);
        if (!setting)
            throw UsageError{std::string(memory_variable) + "='" + *text +
                             "' is not a size (e.g. 64M, 512M, 2G)"};
    }
    return screening_budget(setting, memory_limits());
}

} // namespace signupkit
