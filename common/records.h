#pragma once
// Fixed-width record layouts of the board's two record files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace signupkit {

/// One field of a record layout: its name (as the manual pages and signupdump call it), its
/// first byte in the record and its width in bytes.
struct RecordField {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
};

/// True when the fields lie in file order, none overlapping another, all inside `length` bytes.
constexpr bool fields_in_order(std::span<const RecordField> fields, std::size_t length) {
    std::size_t end = 0;
    for (const RecordField& f : fields) {
        if (f.width == 0 || f.offset < end || f.offset + f.width > length)
            return false;
        end = f.offset + f.width;
    }
    return true;
}

/// The field called `name`; not a constant expression (so a compile error) when there is none.
constexpr const RecordField& field_named(std::span<const RecordField> fields,
                                         std::string_view name) {
    for (const RecordField& f : fields)
        if (f.name == name)
            return f;
    throw "no field of that name";
}

// A field of a record struct under the member's own name.
#define SIGNUPKIT_FIELD(Record, member)                                                            \
    (RecordField{#member, offsetof(Record, member), sizeof(Record::member)})

/// Sign-up records are 1018 bytes; programs read only their first 1015 (1016 in signupdups).
inline constexpr std::size_t signup_record_length = 1018;
inline constexpr std::size_t signup_read_length = 1015;
inline constexpr std::size_t signup_read_length_dups = 1016;
inline constexpr int answer_count = 10;
inline constexpr std::size_t answer_width = 79;

/// The first 1016 bytes of one sign-up record, as the board writes them. Fields carry no
/// terminator; every field is used whole, trailing blanks and NULs included.
struct SignupRecord {
    char record_head[9];
    char unused_9[9];
    char user_id[29];
    char name_line2[29];
    char unused_76[29];
    char address[29];
    char address_line2[29];
    char unused_163[29];
    char phone[15];
    char unused_207[9];
    char birthday[8];
    char unused_224[1];
    char answer[answer_count][answer_width]; ///< answer[q - 1] is the answer to question q
    char unused_1015[1];                     ///< read by signupdups only, never looked at

    char* bytes() { return reinterpret_cast<char*>(this); }
    const char* bytes() const { return reinterpret_cast<const char*>(this); }

    /// The answer to question q (1 to 10), 79 bytes.
    std::string_view answer_text(int q) const { return {answer[q - 1], answer_width}; }
};
static_assert(sizeof(SignupRecord) == signup_read_length_dups);
static_assert(offsetof(SignupRecord, user_id) == 18);
static_assert(offsetof(SignupRecord, name_line2) == 47);
static_assert(offsetof(SignupRecord, address) == 105);
static_assert(offsetof(SignupRecord, address_line2) == 134);
static_assert(offsetof(SignupRecord, phone) == 192);
static_assert(offsetof(SignupRecord, birthday) == 216);
static_assert(offsetof(SignupRecord, answer) == 225);
static_assert(offsetof(SignupRecord, unused_1015) == 1015);

// The answer to question q as a field "answer[q]".
#define SIGNUPKIT_ANSWER_FIELD(q)                                                                  \
    (RecordField{"answer[" #q "]", offsetof(SignupRecord, answer) + (q - 1) * answer_width,        \
                 answer_width})
/// The fields of a sign-up record that programs read, in file order; the unused areas between
/// them have no name.
inline constexpr RecordField signup_fields[] = {
    SIGNUPKIT_FIELD(SignupRecord, record_head),
    SIGNUPKIT_FIELD(SignupRecord, user_id),
    SIGNUPKIT_FIELD(SignupRecord, name_line2),
    SIGNUPKIT_FIELD(SignupRecord, address),
    SIGNUPKIT_FIELD(SignupRecord, address_line2),
    SIGNUPKIT_FIELD(SignupRecord, phone),
    SIGNUPKIT_FIELD(SignupRecord, birthday),
    SIGNUPKIT_ANSWER_FIELD(1),
    SIGNUPKIT_ANSWER_FIELD(2),
    SIGNUPKIT_ANSWER_FIELD(3),
    SIGNUPKIT_ANSWER_FIELD(4),
    SIGNUPKIT_ANSWER_FIELD(5),
    SIGNUPKIT_ANSWER_FIELD(6),
    SIGNUPKIT_ANSWER_FIELD(7),
    SIGNUPKIT_ANSWER_FIELD(8),
    SIGNUPKIT_ANSWER_FIELD(9),
    SIGNUPKIT_ANSWER_FIELD(10),
};
#undef SIGNUPKIT_ANSWER_FIELD
static_assert(fields_in_order(signup_fields, signup_read_length));
static_assert(field_named(signup_fields, "answer[10]").offset == 936);

/// Index records are 143 bytes: seven blank-padded text fields, no separators.
inline constexpr std::size_t index_record_length = 143;

struct IndexRecord {
    char name[29];
    char name_line2[29];
    char birthday[8];
    char address[29];
    char address_line2[29];
    char phone[15];
    char phone4[4];

    char* bytes() { return reinterpret_cast<char*>(this); }
    const char* bytes() const { return reinterpret_cast<const char*>(this); }
};
static_assert(sizeof(IndexRecord) == index_record_length);
static_assert(offsetof(IndexRecord, birthday) == 58);
static_assert(offsetof(IndexRecord, address) == 66);
static_assert(offsetof(IndexRecord, phone) == 124);
static_assert(offsetof(IndexRecord, phone4) == 139);

/// The seven fields of an index record, in file order: together its 143 bytes.
inline constexpr RecordField index_fields[] = {
    SIGNUPKIT_FIELD(IndexRecord, name),          SIGNUPKIT_FIELD(IndexRecord, name_line2),
    SIGNUPKIT_FIELD(IndexRecord, birthday),      SIGNUPKIT_FIELD(IndexRecord, address),
    SIGNUPKIT_FIELD(IndexRecord, address_line2), SIGNUPKIT_FIELD(IndexRecord, phone),
    SIGNUPKIT_FIELD(IndexRecord, phone4),
};
#undef SIGNUPKIT_FIELD
static_assert(fields_in_order(index_fields, index_record_length));
static_assert(index_fields[6].offset + index_fields[6].width == index_record_length);

/// A view of a fixed-width field, all of its bytes.
template <std::size_t N> constexpr std::string_view field(const char (&f)[N]) {
    return {f, N};
}

/// Fixed-width assignment: copies the first min(len, N) bytes of value as they are and fills
/// the rest of the field with blanks. Nothing is trimmed.
template <std::size_t N> void assign(char (&f)[N], std::string_view value) {
    std::size_t n = value.size() < N ? value.size() : N;
    for (std::size_t i = 0; i < n; ++i)
        f[i] = value[i];
    for (std::size_t i = n; i < N; ++i)
        f[i] = ' ';
}

/// The four characters that end a 15-character phone: the window starts at position
/// 12 - min(t, 8), t being the count of blanks (0x20 only) that end the phone.
std::array<char, 4> phone4_of(std::string_view phone15);

} // namespace signupkit
