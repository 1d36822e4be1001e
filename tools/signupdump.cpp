// signupdump: prints the records of a sign-up file or an index file field by field, or as CSV
// or JSON Lines for a script, or writes them to a workbook for a spreadsheet.

#include "cp437.h"
#include "exit_codes.h"
#include "host_console.h"
#include "options.h"
#include "program.h"
#include "record_file.h"
#include "record_views.h"
#include "records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace signupkit;

constexpr std::string_view program_name = "signupdump";
constexpr std::string_view help_text =
    "Usage: signupdump [--signup|--index] [--csv|--json|--xlsx OUT]\n"
    "                  [--record N] FILE\n"
    "Prints the records of FILE, a sign-up file (1018-byte records) or an index file\n"
    "(143-byte records; guessed from the names *.dta and *.dup), field by field,\n"
    "bytes outside printable ASCII escaped. --csv: CSV with a header row, for\n"
    "scripts; --json: JSON Lines, one object per record; --xlsx OUT: the workbook\n"
    "OUT, every field a text cell, for a spreadsheet. These three in UTF-8 from code\n"
    "page 437, trailing blanks and NULs dropped, the record number first and a\n"
    "column 'short' for a record cut short. Only reads FILE, a host path.\n"
    "See signupdump(1).\n";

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

/// A field's bytes as the text view shows them: in double quotes, escaped, with a note for the
/// bytes a short record lacks.
std::string shown_field(const RecordField& f, const std::vector<char>& record, std::size_t bytes) {
    std::string text = '"' + escaped({record.data() + f.offset, f.width}) + '"';
    if (f.offset + f.width > bytes) {
        std::size_t missing = f.offset + f.width - std::max(bytes, f.offset);
        text += missing == f.width ? "  [past the end]"
                                   : "  [last " + std::to_string(missing) + " bytes past the end]";
    }
    return text;
}

/// A field's text in the data views: decoded from code page 437 to UTF-8, trailing blanks and
/// NULs dropped.
std::string field_text(std::string_view bytes) {
    std::size_t end = bytes.find_last_not_of(std::string_view(" \0", 2));
    return cp437_to_utf8(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

/// A field's name as a column: a plain identifier, so that SQL and data frames take it as it
/// is ("answer[2]" is "answer_2").
std::string column_name(std::string_view field) {
    std::string name;
    for (char c : field)
        if (c != ']')
            name += c == '[' ? '_' : c;
    return name;
}

enum class Format { Fields, Csv, Json, Workbook };

struct Options {
    std::optional<bool> index;    ///< unset: guessed from the name
    std::optional<Format> format; ///< unset: field by field
    std::string workbook;         ///< --xlsx's file
    std::uint64_t record = 0;     ///< 0: every record
    std::string file;
};

constexpr TakenOption taken_options[] = {
    {"--signup", {}}, {"--index", {}},           {"--csv", {}},
    {"--json", {}},   {"--xlsx", "a file name"}, {"--record", "a record number"},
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

/// Takes the options read from the command line; gives the usage error of a wrong one.
std::optional<OptionError> take_options(const CommandLine& line, Options& options) {
    auto usage_error = [](std::string_view name, std::string_view message) {
        return OptionError{std::string(name) + ": " + std::string(message)};
    };
    for (const GivenOption& option : line.options) {
        if (option.name == "--signup" || option.name == "--index") {
            bool index = option.name == "--index";
            if (options.index && *options.index != index)
                return usage_error(option.name, "--signup and --index exclude each other");
            options.index = index;
        } else if (option.name == "--record") {
            std::optional<std::uint64_t> n = count_value(option.value);
            if (!n)
                return usage_error("--record",
                                   "'" + std::string(option.value) +
                                       "' is not a record number (a whole number of 1 or more)");
            options.record = *n;
        } else {
            Format format = option.name == "--csv"    ? Format::Csv
                            : option.name == "--json" ? Format::Json
                                                      : Format::Workbook;
            if (options.format && *options.format != format)
                return usage_error(option.name, "--csv, --json and --xlsx exclude each other");
            options.format = format;
            if (format == Format::Workbook) {
                if (option.value.empty())
                    return usage_error("--xlsx", "needs a file name");
                options.workbook = option.value;
            }
        }
    }
    if (line.operands.empty())
        return usage_error("FILE", "missing; name the file to show");
    options.file = line.operands.front();
    return std::nullopt;
}

/// The view of the records that the options ask for: field by field, or one of the data views.
std::unique_ptr<RecordView> open_view(const Options& options, const Layout& layout) {
    Format format = options.format.value_or(Format::Fields);
    std::vector<Column> columns{{"record", ColumnKind::Number, 20}};
    for (const RecordField& f : layout.fields)
        columns.push_back({format == Format::Fields ? std::string(f.name) : column_name(f.name),
                           ColumnKind::Text, f.width});
    if (format == Format::Fields)
        return text_view(std::move(columns));
    columns.push_back({"short", ColumnKind::Flag, 5});
    if (format == Format::Csv)
        return csv_view(std::move(columns), stdout_is_terminal());
    if (format == Format::Json)
        return json_view(std::move(columns));
    return workbook_view(std::move(columns), escaped(options.workbook), options.workbook);
}

/// Shows the records; returns false when --record names a record past the end.
bool dump(Run& run, const Options& options, std::uint64_t& record_count) {
    bool index = options.index ? *options.index : named_like_index(options.file);
    const Layout& layout = index ? index_layout : signup_layout;
    auto file =
        RecordFile::open_existing(run, escaped(options.file), options.file, layout.record_length);
    bool fields = !options.format;
    std::unique_ptr<RecordView> view = open_view(options, layout);
    // Printed once the file has been read from, so that a failing read shows nothing but the stop.
    bool headed = false;
    auto heading = [&] {
        if (!headed && fields)
            write_output(escaped(options.file) + ": " + std::string(layout.kind) + ", " +
                         std::to_string(layout.record_length) + "-byte records\n");
        headed = true;
    };
    std::vector<char> record(layout.record_length);
    Row row(layout.fields.size() + (fields ? 1 : 2));
    auto show = [&](std::uint64_t number, const ReadResult& got) {
        heading();
        row[0] = std::to_string(number);
        if (fields && got.bytes < layout.record_length)
            row[0] += ": short, " + std::to_string(got.bytes) + " of " +
                      std::to_string(layout.record_length) +
                      " bytes (the missing bytes are shown as \\0)";
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            const RecordField& f = layout.fields[i];
            row[i + 1] = fields ? shown_field(f, record, got.bytes)
                                : field_text({record.data() + f.offset, f.width});
        }
        if (!fields)
            row.back() = got.whole ? "false" : "true";
        view->row(row);
    };
    if (options.record != 0) {
        // Counted from the length, so that a number past the end is never turned into an offset.
        std::uint64_t size = file.size();
        record_count = size / layout.record_length + (size % layout.record_length != 0);
        if (options.record > record_count)
            return false;
        show(options.record, file.read(options.record, record.data(), record.size()));
    } else {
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
        if (fields)
            write_output(std::to_string(record_count) +
                         (record_count == 1 ? " record" : " records") +
                         (last_short ? ", the last one short\n" : "\n"));
    }
    view->finish();
    flush_output();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ProgramInfo info{program_name, help_text, {taken_options, 1}};
    Options options;
    if (std::optional<int> exit_code = read_command_line(
            argc, argv, info, [&](const CommandLine& line) { return take_options(line, options); }))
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
