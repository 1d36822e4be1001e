#pragma once
// likelydups' command line, read by the shared option reader.

#include "options.h"
#include "row_output.h"
#include "screen.h"

#include <optional>
#include <string>

namespace signupkit::likely {

/// The default thresholds, in hundredths of a bit.
inline constexpr std::int32_t default_likely = 1000;
inline constexpr std::int32_t default_review = 0;
inline constexpr std::uint32_t default_top = 3;
inline constexpr std::uint32_t most_top = 100;

struct Options {
    Settings settings;
    RowFormat rows = RowFormat::None;
    std::optional<std::string> workbook; ///< --xlsx FILE, a host path
};

/// The options likelydups takes, for read_options.
extern const OptionTable option_table;

/// Takes the options read from the command line; gives the usage error of a wrong one.
std::optional<OptionError> take_options(const CommandLine& line, Options& options);

/// BITS: an optional sign, digits, optionally a point and one or two more digits, at most
/// 10000 bits either way; in hundredths.
std::optional<std::int32_t> parse_bits(std::string_view text);

} // namespace signupkit::likely
