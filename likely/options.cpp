/*
 * Reads likelydups' whole command line straight from argv. parse_options splits each argument into
 * a name and a value, checks it and stores it in Options, with parse_bits converting the two
 * thresholds to hundredths of a bit. Defaults are set first, so that given options replace them,
 * and the thresholds are compared with each other only at the end. The first error is printed to
 * standard error and ends the parsing, which can leave Options partly filled.
 */
#include "options.h"

#include <charconv>
#include <cstdio>

namespace signupkit::likely {

// The sign is taken off first and applied last, so the limit of 10000 bits holds equally both
// ways. "-7.25" goes through as whole 7 and cents 25, then 725, and comes back as -725.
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
        // Stopping here keeps the arithmetic small however many digits are typed, while leading
        // zeros do no harm: "0012" is still 12.
        if (whole > 10000)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t decimals = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++decimals) {
            // Reached only when a third decimal is present, so "1.25" passes and "1.250" is
            // refused.
            if (decimals == 2)
                return std::nullopt;
            cents = cents * 10 + (text[at] - '0');
        }
        if (decimals == 0)
            return std::nullopt;
        if (decimals == 1)
            cents *= 10;
    }
    // Leftover characters make the text invalid, such as the "x" of "12x" or a second point.
    if (at != text.size())
        return std::nullopt;
    std::int64_t value = whole * 100 + cents;
    if (value > 1000000)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool parse_options(int argc, char** argv, Options& options) {
    // Gives false so that callers can print and fail in one return statement. The lengths are
    // passed explicitly because a string_view need not end in a null character.
    auto usage_error = [](std::string_view name, std::string_view message) {
        std::fprintf(stderr, "likelydups: %.*s: %.*s (try --help)\n", static_cast<int>(name.size()),
                     name.data(), static_cast<int>(message.size()), message.data());
        return false;
    };
    Settings& s = options.settings;
    s.likely = default_likely;
    s.review = default_review;
    s.top = default_top;
    bool mode_given = false, likely_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Without an "=", find gives npos and the name is the whole argument. "--top=5" gives the
        // name "--top", and its value starts one past the "=".
        std::string_view name = arg.substr(0, arg.find('='));
        bool takes_value = name == "--top" || name == "--likely" || name == "--review" ||
                           name == "--xlsx";
        std::string_view value;
        if (takes_value) {
            // A value may be joined with "=" or be the next argument, which is then skipped by the
            // loop. That argument is taken whatever it starts with, so "--review -3" works.
            if (name.size() < arg.size())
                value = arg.substr(name.size() + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return usage_error(name, "needs a value");
        } else if (name.size() < arg.size()) {
            return usage_error(name, "takes no value");
        }
        if (name == "--candidates" || name == "--within") {
            Mode mode = name == "--within" ? Mode::Within : Mode::Candidates;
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
            std::uint32_t top = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), top);
            // from_chars stops at the first character that does not fit, so the end is compared as
            // well: "3x" would otherwise pass as 3. Signs, blanks and numbers too large for 32
            // bits are refused too.
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                top == 0 || top > most_top)
                return usage_error(name, "'" + std::string(value) + "' is not a count from 1 to " +
                                             std::to_string(most_top));
            s.top = top;
        } else if (name == "--likely" || name == "--review") {
            std::optional<std::int32_t> bits = parse_bits(value);
            if (!bits)
                return usage_error(name, "'" + std::string(value) +
                                             "' is not a number of bits (such as 12, -3 or 7.5)");
            (name == "--likely" ? s.likely : s.review) = *bits;
            likely_given |= name == "--likely";
        } else if (name == "--xlsx") {
            // "--xlsx=" gets this far, since its value is present but empty.
            if (value.empty())
                return usage_error(name, "needs a file name");
            options.workbook = std::string(value);
        } else if (name == "--help" || name == "--version") {
            return usage_error(name, "takes no other arguments");
        } else {
            return usage_error(arg, arg.starts_with("-") ? "unknown option" : "unexpected argument");
        }
    }
    // likely_given only words the message, telling the user whether the limit came from --likely
    // or from the default. With the default of 2200, "--review 25" (2500) is refused.
    if (s.review > s.likely)
        return usage_error("--review", "is above the LIKELY threshold (" +
                                           std::string(likely_given ? "--likely" : "its default") + ")");
    return true;
}

} // namespace signupkit::likely
