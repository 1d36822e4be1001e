#pragma once
// Fixed-width record layouts of the board's two record files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace signupkit {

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
