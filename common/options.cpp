/*
 * Turns argv into options and operands in one pass from left to right, and stops at the first
 * argument that does not fit the table. The results are views into argv and the table's strings,
 * so both must outlive the CommandLine. Repeated options are all kept; judging combinations is
 * left to the caller.
 */
#include "options.h"

#include <algorithm>
#include <charconv>

namespace signupkit {

namespace {
// Matches the whole name, so abbreviations are not found. The pointer is into the table's own
// storage.
const TakenOption* find_option(const OptionTable& table, std::string_view name) {
    auto found = std::find_if(table.options.begin(), table.options.end(),
                              [&](const TakenOption& option) { return option.name == name; });
    return found == table.options.end() ? nullptr : &*found;
}

OptionError error(std::string_view name, std::string_view message) {
    return OptionError{std::string(name) + ": " + std::string(message)};
}
} // namespace

std::variant<CommandLine, OptionError> read_options(int argc, const char* const* argv,
                                                    const OptionTable& table) {
    if (table.options.empty() && table.max_operands == 0 && argc > 1)
        return OptionError{"unexpected argument '" + std::string(argv[1]) + "'; it takes none"};
    CommandLine line;
    bool operands_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // An empty argument is an operand too, by its size, and so is a second "--".
        if (operands_only || arg.size() < 2 || arg[0] != '-') {
            if (line.operands.size() == table.max_operands)
                return error(arg, table.max_operands == 1 ? "a second file; give one"
                                                          : "one file too many");
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        if (arg == "--help" || arg == "--version")
            return error(arg, "takes no other arguments");
        // Splits at the first '=': "--xlsx=a=b" gives the value "a=b". Without one, substr takes
        // the whole argument.
        std::size_t equals = arg.find('=');
        std::string_view name = arg.substr(0, equals);
        const TakenOption* taken = find_option(table, name);
        if (taken == nullptr || (taken->value.empty() && equals != std::string_view::npos))
            return error(arg, "unknown option");
        GivenOption given{taken->name, {}};
        if (!taken->value.empty()) {
            // "--xlsx=" counts as a value given, though empty. Otherwise the next argument is
            // consumed whatever it starts with, and the loop skips it.
            if (equals != std::string_view::npos)
                given.value = arg.substr(equals + 1);
            else if (i + 1 < argc)
                given.value = argv[++i];
            else
                return error(arg, "needs " + std::string(taken->value));
        }
        line.options.push_back(given);
    }
    return line;
}

std::optional<std::uint64_t> count_value(std::string_view text) {
    std::uint64_t n = 0;
    // from_chars takes no sign or leading blank and reports overflow. It stops quietly at the 'x'
    // of "3x", so end must be compared with the end of the text.
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || n == 0)
        return std::nullopt;
    return n;
}

} // namespace signupkit
