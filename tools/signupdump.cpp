// signupdump: prints the records of a sign-up file or an index file field by field.

#include "open_file.h"
#include "program.h"
#include "records.h"
#include "stop.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>
#include <vector>

using namespace signupkit;

constexpr std::string_view program_name = "signupdump";
constexpr std::string_view help_text =
    "Usage: signupdump [--signup|--index] [--record N] FILE\n"
    "Prints the records of FILE, a sign-up file (1018-byte records) or an index file (143-byte\n"
    "records; guessed from the names *.dta and *.dup), field by field, bytes outside printable\n"
    "ASCII escaped. Only reads FILE, a host path. See signupdump(1).\n";

namespace {

struct Field {
    std::string_view name;
    std::size_t offset, width;
};

struct Layout {
    std::string_view kind;
    std::size_t record_length;
    std::vector<Field> fields;
};

#define SIGNUP_FIELD(f)                                                                            \
    Field {                                                                                        \
#f, offsetof(SignupRecord, f), sizeof(SignupRecord::f)                                     \
    }
#define INDEX_FIELD(f)                                                                             \
    Field {                                                                                        \
#f, offsetof(IndexRecord, f), sizeof(IndexRecord::f)                                       \
    }

Layout signup_layout() {
    Layout layout{"sign-up file",
                  signup_record_length,
                  {SIGNUP_FIELD(record_head), SIGNUP_FIELD(user_id), SIGNUP_FIELD(name_line2),
                   SIGNUP_FIELD(address), SIGNUP_FIELD(address_line2), SIGNUP_FIELD(phone),
                   SIGNUP_FIELD(birthday)}};
    static const std::string names[answer_count] = {
        "answer[1]", "answer[2]", "answer[3]", "answer[4]", "answer[5]",
        "answer[6]", "answer[7]", "answer[8]", "answer[9]", "answer[10]"};
    for (int q = 1; q <= answer_count; ++q)
        layout.fields.push_back(
            {names[q - 1], offsetof(SignupRecord, answer) + (q - 1) * answer_width, answer_width});
    return layout;
}

Layout index_layout() {
    return {"index file",
            index_record_length,
            {INDEX_FIELD(name), INDEX_FIELD(name_line2), INDEX_FIELD(birthday),
             INDEX_FIELD(address), INDEX_FIELD(address_line2), INDEX_FIELD(phone),
             INDEX_FIELD(phone4)}};
}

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

/// The file, opened for reading only: a missing file is never created.
class InputFile {
public:
    explicit InputFile(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            fail(errno);
        // Shared, as every reader of the board's files: a dump never shows a half-appended index.
        struct stat st {};
        FileIdentity identity;
        identity.regular = fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
        lock_opened_file(m_fd, identity, escaped(path), path, LockKind::Shared,
                         FileAccess::ReadOnly);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ::close(m_fd); }

    /// Fills `buffer` as far as the file goes; returns the bytes read (short only at the end).
    std::size_t read(char* buffer, std::size_t length) {
        std::size_t got = 0;
        while (got < length) {
            ssize_t n = ::read(m_fd, buffer + got, length - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno); // a directory opens, and gives EISDIR here
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    /// FILE is named as given, so the system's reason is all the detail there is.
    [[noreturn]] void fail(int error) const {
        throw Stop{stop_kind_for_errno(error), escaped(m_path), std::strerror(error)};
    }

    std::string m_path;
    int m_fd;
};

void print_record(const Layout& layout, std::uint64_t number, const std::vector<char>& record,
                  std::size_t bytes) {
    std::string line = "record " + std::to_string(number);
    if (bytes < layout.record_length)
        line += ": short, " + std::to_string(bytes) + " of " +
                std::to_string(layout.record_length) +
                " bytes (the missing bytes are shown as \\0)";
    print(line + "\n");
    for (const Field& f : layout.fields) {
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

struct Options {
    std::optional<bool> index; ///< unset: guessed from the name
    std::uint64_t record = 0;  ///< 0: every record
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
bool dump(const Options& options, std::uint64_t& record_count) {
    bool index = options.index ? *options.index : named_like_index(options.file);
    Layout layout = index ? index_layout() : signup_layout();
    InputFile file(options.file);
    // Printed once the file has been read from, so that a failing read shows nothing but the stop.
    bool headed = false;
    auto heading = [&] {
        if (!headed)
            print(escaped(options.file) + ": " + std::string(layout.kind) + ", " +
                  std::to_string(layout.record_length) + "-byte records\n");
        headed = true;
    };
    std::vector<char> record(layout.record_length);
    bool last_short = false;
    while (!last_short) {
        std::fill(record.begin(), record.end(), '\0');
        std::size_t bytes = file.read(record.data(), record.size());
        if (bytes == 0)
            break;
        ++record_count;
        last_short = bytes < record.size();
        if (options.record == 0 || options.record == record_count) {
            heading();
            print_record(layout, record_count, record, bytes);
        }
        if (options.record == record_count)
            return true;
    }
    if (options.record != 0)
        return false;
    heading();
    print(std::to_string(record_count) + (record_count == 1 ? " record" : " records") +
          (last_short ? ", the last one short\n" : "\n"));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ProgramInfo info{program_name, help_text};
    if (argc == 2 &&
        (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version"))
        return run_program(argc, argv, info, [] {});
    Options options;
    if (!parse(argc, argv, options))
        return EX_USAGE;
    bool found = true;
    std::uint64_t record_count = 0;
    // The command line is read; run_program sees none of it and reports the stops.
    int status = run_program(1, argv, info, [&] { found = dump(options, record_count); });
    if (status == 0 && !found) {
        std::string message = "signupdump: " + escaped(options.file) + ": no record " +
                              std::to_string(options.record) + "; the file holds " +
                              std::to_string(record_count) +
                              (record_count == 1 ? " record\n" : " records\n");
        std::fputs(message.c_str(), stderr);
        return EX_DATAERR;
    }
    return status;
}
