/*
 * Sets up and removes the scratch directories that tests run programs in, and builds or slices the
 * fixed-width records those programs exchange. Record builders and field readers take their widths
 * from the same signupkit tables, so tests follow a change of layout there. A board's path lookup
 * serves its writing, reading and fixtures alike, which lets tests name files relative to the
 * working directory. A full-disk fixture must be made before the run it is meant for, because it
 * may act through state that the board hands to later runs.
 */
#include "e2e.h"

#include "records.h"
#include "test_host.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

Board::Board() {
    root = test_host::make_temp_dir("signupkit");
    drive = root / "drive";
    hostsys = drive / "hostsys";
    work = root / "work";
    fs::create_directories(hostsys);
    fs::create_directories(work);
    // Open to every user, for the runs that drop to another one (POSIX; Windows keeps its list).
    for (const fs::path& directory : {root, drive, hostsys, work})
        fs::permissions(directory, fs::perms::all, fs::perm_options::add);
}

// Each call takes an error_code, so nothing throws out of the destructor. The iterator yields a
// directory before descending into it, so access is back by the time increment() opens it.
// Symlinks are passed over because fs::permissions follows them and would change a target that may
// lie outside the board.
Board::~Board() {
    std::error_code ignored;
    // Tests may leave directories without access; give it back before removing.
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

fs::path Board::at(const fs::path& path) const {
    return path.is_absolute() ? path : work / path;
}

void Board::write(const fs::path& path, std::string_view bytes) const {
    fs::path full = at(path);
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too: the stream stays in its failed state through write().
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
    out.close();
    // The files that hold passwords are owner-only, as passnotice leaves them, so that a run
    // over old ones says nothing (a test of other access sets it afterwards).
    std::string name = full.filename().string();
    // Lower-casing makes PASSWORD.DAT match as well. The unsigned char parameter matters, since
    // tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "password.dat" || name == "usrltr.txt")
        test_host::make_owner_only(full);
}

// Failing to open for another reason, such as lack of access, also gives the marker; an empty file
// gives an empty string.
std::string Board::read(const fs::path& path) const {
    std::ifstream in(at(path), std::ios::binary);
    if (!in)
        return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Board::make_full_disk_file(const fs::path& path) {
    auto [name, value] = test_host::make_full_disk_file(at(path));
    // An empty name means the file alone produces the fault. Otherwise the variable and the switch
    // to test copies last for the board's life, and only run() heeds them, not Started.
    if (!name.empty()) {
        m_env[name] = value;
        m_test_copy = true;
    }
}

bool Board::exists(const fs::path& path) const {
    return fs::exists(at(path));
}

fs::path program_path(std::string_view program, bool test_copy) {
    return fs::path(test_copy ? SIGNUPKIT_TEST_HOST_BIN_DIR : SIGNUPKIT_BIN_DIR) /
           (std::string(program) + SIGNUPKIT_EXE_SUFFIX);
}

// Gives exactly `width` bytes: pad("abcdef", 4) is "abcd" and pad("ab", 4) is "ab" with two
// blanks. It counts bytes, not characters.
std::string pad(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, std::min(text.size(), width)));
    out.resize(width, ' ');
    return out;
}

std::string signup_record(const SignupFields& f) {
    std::string record(signupkit::signup_record_length, ' ');
    // The value is padded or cut to the width it replaces, so the record keeps its length and
    // later offsets stay valid.
    auto put = [&](std::string_view name, std::string_view value) {
        const signupkit::RecordField& field =
            signupkit::field_named(signupkit::signup_fields, name);
        record.replace(field.offset, field.width, pad(value, field.width));
    };
    put("record_head", f.head);
    put("user_id", f.user_id);
    put("name_line2", f.name_line2);
    put("address", f.address);
    put("address_line2", f.address_line2);
    put("phone", f.phone);
    put("birthday", f.birthday);
    for (const auto& [q, answer] : f.answers)
        put("answer[" + std::to_string(q) + "]", answer);
    return record;
}

SignupFields applicant(int i) {
    std::string n = std::to_string(i);
    // The min() keeps the unsigned subtraction from wrapping. For i = 7 three zeros are added,
    // giving 555-123-0007; from five digits on none are, and the number simply grows longer.
    SignupFields f{.user_id = "USER " + n,
                   .name_line2 = "c/o FAMILY " + n,
                   .address = n + " ELM ST",
                   .address_line2 = "SAVANNAH GA",
                   .phone =
                       "555-123-" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n,
                   .birthday = "01/02/65"};
    for (int q = 1; q <= signupkit::answer_count; ++q)
        f.answers[q] = "answer " + std::to_string(q) + " of applicant " + n;
    return f;
}

// Records follow one another without a separator, so applicant i starts at (i - 1) *
// signup_record_length.
std::string applicants(int count) {
    std::string file;
    for (int i = 1; i <= count; ++i)
        file += signup_record(applicant(i));
    return file;
}

namespace {
std::string field_bytes(std::span<const signupkit::RecordField> fields, std::string_view record,
                        std::string_view name) {
    const signupkit::RecordField& field = signupkit::field_named(fields, name);
    // substr throws when the offset lies past the end, hence the min(). A field at offset 10,
    // width 4, of a 12-byte record gives two bytes and two NULs. Blanks are not trimmed.
    std::string bytes(record.substr(std::min(field.offset, record.size()), field.width));
    bytes.resize(field.width, '\0');
    return bytes;
}
} // namespace

std::string signup_field(std::string_view record, std::string_view name) {
    return field_bytes(signupkit::signup_fields, record, name);
}

std::string index_field(std::string_view record, std::string_view name) {
    return field_bytes(signupkit::index_fields, record, name);
}

std::string userdat_block(const UserdatFields& fields) {
    // The labels fix the columns: "Birthday" and 44 blanks take 52 characters, which puts the date
    // at column 53.
    const std::string lines[13] = {
        "User Name: " + fields.name,
        "Line 2   : " + fields.name_line2,
        "Birthday" + std::string(44, ' ') + fields.birthday,
        "Address  : " + fields.address,
        "Address 2: " + fields.address_line2,
        "Security : 20",
        "Phone Number: " + fields.phone,
        "Line 8",
        "Line 9",
        "Line 10",
        "Line 11",
        "Line 12",
        "Line 13",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + crlf;
    return text;
}

std::string index_record(std::string_view name, std::string_view name_line2,
                         std::string_view birthday, std::string_view address,
                         std::string_view address_line2, std::string_view phone,
                         std::string_view phone4) {
    // The order must be that of index_fields. The assertion compares only the counts, so two
    // swapped values would still compile and land in each other's columns.
    std::string_view values[] = {name, name_line2, birthday, address, address_line2, phone, phone4};
    static_assert(std::size(values) == std::size(signupkit::index_fields));
    std::string record;
    for (std::size_t i = 0; i < std::size(values); ++i)
        record += pad(values[i], signupkit::index_fields[i].width);
    return record;
}

std::function<bool()> still_running_after(std::chrono::seconds limit) {
    // The closure holds a fixed deadline, so a predicate used for a second run grants only the
    // time left over from the first.
    auto deadline = std::chrono::steady_clock::now() + limit;
    return [deadline] { return std::chrono::steady_clock::now() > deadline; };
}

std::string today_text() {
    // From the clock here, not from the programs' own date code, which it checks.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The text takes 10 characters and a NUL, with month and day zero-padded.
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

} // namespace e2e
