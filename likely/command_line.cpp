/*
 * Turns options that the shared reader has already split into names and values into likelydups'
 * settings. option_table tells that reader which options to accept; take_options then walks the
 * given ones in order, using parse_bits for the thresholds, and checks exclusive pairs and ranges.
 * The first wrong option ends the walk, and its message is returned as an OptionError, not printed
 * here.
 */
#include "command_line.h"

namespace signupkit::likely {

// Works in integers, so nothing is rounded: "7.5" gives whole 7 and cents 50, hence 750, and "-3"
// gives -300. The whole text must be a number; "", ".5", "12." and "1.234" all give nullopt.
std::optional<std::int32_t> parse_bits(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t whole = 0, cents = 0;
    std::size_t at = 0, digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        whole = whole * 10 + (text[at] - '0');
        // Tested after each digit, so whole is at most 10000 before the next multiplication and a
        // long run of digits cannot overflow.
        if (whole > 10000)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t decimals = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++decimals) {
            if (decimals == 2)
                return std::nullopt;
            cents = cents * 10 + (text[at] - '0');
        }
        if (decimals == 0)
            return std::nullopt;
        // A single decimal means tenths: the 5 of "7.5" becomes 50, while "7.05" already has its 5
        // in hundredths.
        if (decimals == 1)
            cents *= 10;
    }
    if (at != text.size())
        return std::nullopt;
    std::int64_t value = whole * 100 + cents;
    // The digit loop lets 10000 itself through, so "10000.01" (1000001) is caught only here.
    if (value > 1000000)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

namespace {
// The text beside an option names the value it needs; the options with an empty one are flags,
// whose value take_options never uses.
constexpr TakenOption taken_options[] = {
    {"--candidates", {}},
    {"--within", {}},
    {"--top", "a count"},
    {"--likely", "a number of bits"},
    {"--review", "a number of bits"},
    {"--csv", {}},
    {"--json", {}},
    {"--xlsx", "a file name"},
};
} // namespace

const OptionTable option_table{taken_options, 0};

std::optional<OptionError> take_options(const CommandLine& line, Options& options) {
    auto usage_error = [](std::string_view name, std::string_view message) {
        return OptionError{std::string(name) + ": " + std::string(message)};
    };
    Settings& s = options.settings;
    s.likely = default_likely;
    s.review = default_review;
    s.top = default_top;
    bool mode_given = false, likely_given = false;
    for (const GivenOption& option : line.options) {
        std::string_view name = option.name, value = option.value;
        if (name == "--candidates" || name == "--within") {
            Mode mode = name == "--within" ? Mode::Within : Mode::Candidates;
            // s.mode alone cannot tell a default from a choice, hence mode_given. Repeating the
            // same mode is accepted.
            if (mode_given && s.mode != mode)
                return usage_error(name, "--candidates and --within exclude each other");
            s.mode = mode;
            mode_given = true;
        } else if (name == "--csv" || name == "--json") {
            RowFormat format = name == "--csv" ? RowFormat::Csv : RowFormat::Json;
            if (options.rows != RowFormat::None && options.rows != format)
                return usage_error(name, "--csv and --json exclude each other");
            options.rows = format;
        } else if (name == "--top") {
            std::optional<std::uint64_t> top = count_value(value);
            // Compared in 64 bits before the cast below, so 4294967299 is refused and not cut down
            // to 3.
            if (!top || *top > most_top)
                return usage_error(name, "'" + std::string(value) + "' is not a count from 1 to " +
                                             std::to_string(most_top));
            s.top = static_cast<std::uint32_t>(*top);
        } else if (name == "--likely" || name == "--review") {
            std::optional<std::int32_t> bits = parse_bits(value);
            if (!bits)
                return usage_error(name, "'" + std::string(value) +
                                             "' is not a number of bits (such as 12, -3 or 7.5)");
            (name == "--likely" ? s.likely : s.review) = *bits;
            likely_given |= name == "--likely";
        } else if (name == "--xlsx") {
            if (value.empty())
                return usage_error(name, "needs a file name");
            options.workbook = std::string(value);
        }
    }
    // Checked after the loop because the two options may come in either order and either may keep
    // its default. "--review 12" alone fails, 1200 against 1000; equal thresholds pass.
    if (s.review > s.likely)
        return usage_error("--review", "is above the LIKELY threshold (" +
                                           std::string(likely_given ? "--likely" : "its default") +
                                           ")");
    return std::nullopt;
}

} // namespace signupkit::likely
