#pragma once
// likelydups' command line. Kept apart, so that the shared option parser can take its place.

#include "row_output.h"
#include "screen.h"

#include <optional>
#include <string>

namespace signupkit::likely {

/// The default thresholds, in hundredths of a bit.
inline constexpr std::int32_t default_likely = 2200;
inline constexpr std::int32_t default_review = 0;
inline constexpr std::uint32_t default_top = 3;
inline constexpr std::uint32_t most_top = 100;

struct Options {
    Settings settings;
    RowFormat rows = RowFormat::None;
    std::optional<std::string> workbook; ///< --xlsx FILE, a host path
};

/// Reads argv[1 ...]; prints the usage error ("likelydups: OPTION: MESSAGE (try --help)") and
/// gives false on a wrong command line.
bool parse_options(int argc, char** argv, Options& options);

/// BITS: an optional sign, digits, optionally a point and one or two more digits, at most
/// 10000 bits either way; in hundredths.
std::optional<std::int32_t> parse_bits(std::string_view text);

} // namespace signupkit::likely
