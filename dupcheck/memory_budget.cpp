#include "memory_budget.h"

#include "host_environment.h"
#include "program.h"

#include <cstdint>
#include <string>

namespace signupkit {

std::optional<std::size_t> parse_memory_size(std::string_view text) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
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
        if (!unit.empty() && unit != "B" && unit != "iB")
            return std::nullopt;
    }
    if (value == 0 || value > (std::uint64_t{1} << (63 - shift)))
        return std::nullopt;
    value <<= shift;
    if (value > static_cast<std::size_t>(-1))
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

std::size_t screening_budget_from_environment() {
    std::size_t budget = default_memory_budget;
    std::optional<std::string> text = environment_variable(memory_variable);
    if (text && !text->empty()) {
        std::optional<std::size_t> parsed = parse_memory_size(*text);
        if (!parsed)
            throw UsageError{std::string(memory_variable) + "='" + *text +
                             "' is not a size (e.g. 64M, 512M, 2G)"};
        budget = *parsed;
    }
    return budget > memory_outside_screening + least_screening_budget
               ? budget - memory_outside_screening
               : least_screening_budget;
}

} // namespace signupkit
