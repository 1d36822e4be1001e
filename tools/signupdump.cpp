// signupdump: prints the records of a sign-up file or an index file field by field, or as CSV
// or JSON Lines for a spreadsheet or a script.

#include "cp437.h"
#include "exit_codes.h"
#include "host_console.h"
#include "program.h"
#include "record_file.h"
#include "records.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace signupkit;

constexpr std::string_view program_name = "signupdump";
constexpr std::string_view help_text =
    "Usage: signupdump [--signup|--index] [--csv|--json] [--record N] FILE\n"
    "Prints the records of FILE, a sign-up file (1018-byte records) or an index file (143-byte\n"
    "records; guessed from the names *.dta and *.dup), field by field, bytes outside printable\n"
    "ASCII escaped. --csv: CSV with a header row, --json: JSON Lines, one object per record;\n"
    "both in UTF-8 from code page 437, trailing blanks and NULs dropped, with a column\n"
    "'short' for a record cut short. Only reads FILE, a host path. See signupdump(1).\n";

namespace {

/// How a file is shown: its kind's name, its record length and its fields.
struct Layout {
    std::string_view kind;
    std::size_t record_length;
    std::span<const RecordField> fields;
};

constexpr Layout signup_layout{"sign-up file", signup_record_length, signup_fields};
constexpr Layout index_layout{"index file", index_record_length, index_fields};

/// Printable ASCII as it is; a backslash and a double quote escaped; NUL as \0; every other
/// byte as \xNN. The result is plain ASCII, safe for any terminal.
std::string escaped(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '"') {
            out += '\\';
            out += c;
        } else if (byte == 0) {
            out += "\\0";
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_record(const Layout& layout, std::uint64_t number, const std::vector<char>& record,
                  std::size_t bytes) {
    std::string line = "record " + std::to_string(number);
    if (bytes < layout.record_length)
        line += ": short, " + std::to_string(bytes) + " of " +
                std::to_string(layout.record_length) +
                " bytes (the missing bytes are shown as \\0)";
    print(line + "\n");
    for (const RecordField& f : layout.fields) {
        line = "  " + std::string(f.name);
        line.resize(17, ' ');
        line += '"' + escaped({record.data() + f.offset, f.width}) + '"';
        if (f.offset + f.width > bytes) {
            std::size_t missing = f.offset + f.width - std::max(bytes, f.offset);
            line += missing == f.width
                        ? "  [past the end]"
                        : "  [last " + std::to_string(missing) + " bytes past the end]";
        }
        print(line + "\n");
    }
}

/// A field's text in CSV and JSON: decoded from code page 437 to UTF-8, trailing blanks and
/// NULs dropped.
std::string field_text(std::string_view bytes) {
    std::size_t end = bytes.find_last_not_of(std::string_view(" \0", 2));
    return cp437_to_utf8(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

/// A field of RFC 4180 CSV: in double quotes, each quote doubled, when it holds a quote, a
/// comma, a CR or an LF; as it is otherwise.
std::string csv_field(std::string_view text) {
    if (text.find_first_of("\",\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

/// A JSON string: a quote, a backslash and every control character escaped, as JSON requires.
std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

/// One record as a CSV row (fields, then "short": true or false) ending in CR LF. On a
/// terminal, control characters would act on it rather than show: there each is shown as '?'.
std::string csv_row(const Layout& layout, const std::vector<char>& record, bool whole,
                    bool terminal) {
    std::string row;
    for (const RecordField& f : layout.fields) {
        std::string text = field_text({record.data() + f.offset, f.width});
        if (terminal)
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    c = '?';
        row += csv_field(text) + ',';
    }
    return row + (whole ? "false" : "true") + "\r\n";
}

std::string csv_header(const Layout& layout) {
    std::string row;
    for (const RecordField& f : layout.fields)
        row += csv_field(f.name) + ',';
    return row + "short\r\n";
}

/// One record as a line of JSON Lines: an object of the fields' texts and "short".
std::string json_line(const Layout& layout, const std::vector<char>& record, bool whole) {
    std::string line = "{";
    for (const RecordField& f : layout.fields)
        line += json_string(f.name) + ':' +
                json_string(field_text({record.data() + f.offset, f.width})) + ',';
    return line + "\"short\":" + (whole ? "false" : "true") + "}\n";
}

enum class Format { Fields, Csv, Json };

struct Options {
    std::optional<bool> index;    ///< unset: guessed from the name
    std::optional<Format> format; ///< unset: field by field
    std::uint64_t record = 0;     ///< 0: every record
    std::string file;
};

/// An index file by its name: userid.dta, userid.dup and other names ending in .dta or .dup.
bool named_like_index(std::string_view path) {
    std::string_view base = path.substr(path.find_last_of('/') + 1);
    if (base.size() < 4)
        return false;
    std::string extension;
    for (char c : base.substr(base.size() - 4))
        extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".dta" || extension == ".dup";
}

/// Reads the command line; prints the usage error and returns false on a wrong one.
bool parse(int argc, char** argv, Options& options) {
    auto usage_error = [](std::string_view name, std::string_view message) {
        std::fprintf(stderr, "signupdump: %.*s: %.*s (try --help)\n", static_cast<int>(name.size()),
                     name.data(), static_cast<int>(message.size()), message.data());
        return false;
    };
    bool files_only = false, have_file = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (files_only || arg.size() < 2 || arg[0] != '-') {
            if (have_file)
                return usage_error(arg, "a second file; give one");
            options.file = arg;
            have_file = true;
        } else if (arg == "--") {
            files_only = true;
        } else if (arg == "--signup" || arg == "--index") {
            bool index = arg == "--index";
            if (options.index && *options.index != index)
                return usage_error(arg, "--signup and --index exclude each other");
            options.index = index;
        } else if (arg == "--csv" || arg == "--json") {
            Format format = arg == "--csv" ? Format::Csv : Format::Json;
            if (options.format && *options.format != format)
                return usage_error(arg, "--csv and --json exclude each other");
            options.format = format;
        } else if (arg == "--record" || arg.starts_with("--record=")) {
            std::string_view value;
            if (arg != "--record")
                value = arg.substr(9);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return usage_error(arg, "needs a record number");
            std::uint64_t n = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                n == 0)
                return usage_error("--record",
                                   "'" + std::string(value) +
                                       "' is not a record number (a whole number of 1 or more)");
            options.record = n;
        } else if (arg == "--help" || arg == "--version") {
            return usage_error(arg, "takes no other arguments");
        } else {
            return usage_error(arg, "unknown option");
        }
    }
    if (!have_file)
        return usage_error("FILE", "missing; name the file to show");
    return true;
}

/// Shows the records; returns false when --record names a record past the end.
bool dump(Run& run, const Options& options, std::uint64_t& record_count) {
    bool index = options.index ? *options.index : named_like_index(options.file);
    const Layout& layout = index ? index_layout : signup_layout;
    auto file =
        RecordFile::open_existing(run, escaped(options.file), options.file, layout.record_length);
    Format format = options.format.value_or(Format::Fields);
    bool terminal = stdout_is_terminal();
    // Printed once the file has been read from, so that a failing read shows nothing but the stop.
    bool headed = false;
    auto heading = [&] {
        if (!headed && format == Format::Fields)
            print(escaped(options.file) + ": " + std::string(layout.kind) + ", " +
                  std::to_string(layout.record_length) + "-byte records\n");
        if (!headed && format == Format::Csv)
            print(csv_header(layout));
        headed = true;
    };
    std::vector<char> record(layout.record_length);
    auto show = [&](std::uint64_t number, const ReadResult& got) {
        heading();
        if (format == Format::Fields)
            print_record(layout, number, record, got.bytes);
        else if (format == Format::Csv)
            print(csv_row(layout, record, got.whole, terminal));
        else
            print(json_line(layout, record, got.whole));
    };
    if (options.record != 0) {
        // Counted from the length, so that a number past the end is never turned into an offset.
        std::uint64_t size = file.size();
        record_count = size / layout.record_length + (size % layout.record_length != 0);
        if (options.record > record_count)
            return false;
        show(options.record, file.read(options.record, record.data(), record.size()));
        return true;
    }
    bool last_short = false;
    while (!last_short) {
        ReadResult got = file.read(record_count + 1, record.data(), record.size());
        if (got.found_nothing())
            break;
        ++record_count;
        last_short = got.came_up_short();
        show(record_count, got);
    }
    heading();
    if (format == Format::Fields)
        print(std::to_string(record_count) + (record_count == 1 ? " record" : " records") +
              (last_short ? ", the last one short\n" : "\n"));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ProgramInfo info{program_name, help_text};
    Options options;
    if (std::optional<int> exit_code = read_command_line(
            argc, argv, info, [&](int count, char** args) { return parse(count, args, options); }))
        return *exit_code;
    bool found = true;
    std::uint64_t record_count = 0;
    int status = run_body(info, [&](Run& run) { found = dump(run, options, record_count); });
    if (status == 0 && !found) {
        std::string message = "signupdump: " + escaped(options.file) + ": no record " +
                              std::to_string(options.record) + "; the file holds " +
                              std::to_string(record_count) +
                              (record_count == 1 ? " record\n" : " records\n");
        std::fputs(message.c_str(), stderr);
        return exit_data;
    }
    return status;
}
