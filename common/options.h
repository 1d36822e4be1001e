#pragma once
// The one reader of program options: flags, options with a value, and operands.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace signupkit {

/// An option a program takes: "--csv", or with a value "--xlsx FILE" (also "--xlsx=FILE").
struct TakenOption {
    std::string_view name;  ///< "--xlsx", with its dashes
    std::string_view value; ///< what its value is, for "needs a file name"; empty for a flag
};

/// An option as the command line gave it.
struct GivenOption {
    std::string_view name;  ///< as in its TakenOption
    std::string_view value; ///< empty for a flag
};

/// What the command line holds: the options in the order given, then the operands.
struct CommandLine {
    std::vector<GivenOption> options;
    std::vector<std::string_view> operands;
};

/// A command line the program cannot take: printed as "PROGRAM: TEXT (try --help)", exit 64.
struct OptionError {
    std::string text; ///< "--record: needs a record number"
};

/// The options a program takes and how many operands (FILE...) it takes at most.
struct OptionTable {
    std::span<const TakenOption> options;
    std::size_t max_operands = 0;
};

/// Reads argv[1] to argv[argc - 1] against `table`. "--" ends the options; "-" and every word
/// that does not start with '-' is an operand. --help and --version among other arguments, an
/// unknown option, a flag given a value, an option without its value and one operand too many are
/// errors. A program that takes nothing at all is told "unexpected argument 'X'; it takes none".
std::variant<CommandLine, OptionError> read_options(int argc, const char* const* argv,
                                                    const OptionTable& table);

/// A whole number of 1 or more written in decimal digits alone ("--record 3", "--top 10");
/// nothing for anything else, 0 and numbers past 2^64 - 1 included.
std::optional<std::uint64_t> count_value(std::string_view text);

} // namespace signupkit
