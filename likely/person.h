#pragma once
// One record as likelydups compares it: its fields normalised (upper case, punctuation to
// blanks, street words unified, birthdays as six digits, phones as their last seven digits),
// and the comparison levels of two such records, field by field.

#include "records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace signupkit::likely {

/// The fields a pair is shown and scored by, in the order of the report's lines and of the
/// CSV columns. name_line2 and address_line2 are shown in the CSV, never scored: on the
/// boards measured they said nothing the other fields did not.
enum class Field { Name, NameLine2, Birthday, Phone, Address, AddressLine2 };
inline constexpr std::size_t field_count = 6;
inline constexpr std::array<std::string_view, field_count> field_names = {
    "name", "name_line2", "birthday", "phone", "address", "address_line2"};
/// The four fields that are scored, in report order.
inline constexpr std::array<Field, 4> scored_fields = {Field::Name, Field::Birthday,
                                                       Field::Phone, Field::Address};

/// The levels of every field, in one numbering so that a level is one byte. Blank: either
/// value is blank or unusable (two blanks never agree); its weight is 0.
enum class Level : std::uint8_t {
    Unused,
    Blank,
    Identical, ///< the two records are byte for byte the same
    Same,
    Swapped,   ///< name: the same words in another order
    Close,     ///< name: every word alike (Jaro-Winkler >= 0.88, one slip...); address: the same house
               ///< number and a street at Jaro-Winkler >= 0.88
    TwoNames,  ///< name: close, but each holds a common name word the other lacks
    PartlyClose, ///< name: Jaro-Winkler >= 0.92 over the whole, but not every word alike
    Partial,   ///< name: one word the same, another unlike: a relative
    Slip,      ///< birthday, phone: one digit changed or two adjacent digits swapped
    DayMonthSwapped,
    SameDayMonth,
    SameLast4,
    StreetAlike, ///< address: the street at Jaro-Winkler >= 0.88, the number not the same
    NumberOnly,  ///< address: the same house number, another street
    Differs,
    TwoSlips,  ///< birthday: two digits off, or a slip beside the year one off or day/month swapped
    Faint,     ///< name: a word the same, or Jaro-Winkler >= 0.80 over the whole
    Near,      ///< name: every word alike, some only at Jaro-Winkler 0.88 or two slips apart
};
inline constexpr std::size_t level_count = 19;
/// The level as the report and the CSV spell it.
std::string_view level_name(Level level);

/// Normalised text of at most 29 characters: words of A-Z and 0-9 joined by one blank.
struct Text {
    std::uint8_t length = 0;
    char bytes[29];
    std::string_view view() const { return {bytes, length}; }
    bool empty() const { return length == 0; }
};

struct Person {
    Text name;
    Text street;             ///< the address after its house number, street words unified
    Text house;              ///< the house number: the address's first word when it is all digits
    char birthday[6];        ///< MMDDYY
    char phone[7];           ///< the last seven digits
    bool has_birthday = false;
    bool has_phone = false;
    std::uint64_t raw_hash = 0; ///< of the raw bytes of the six fields, for "identical"
    /// Bit w: the name's word w is a common name word of the index (set by the screening):
    /// another common word in its place is another name, not a slip.
    std::uint16_t common_words = 0;
};

/// Calls visit(w, word) for the words of a normalised name.
void for_each_name_word(const Person& p, const std::function<void(std::size_t, std::string_view)>& visit);

/// The six fields of a record, raw, in index-record layout (the sign-up record's user_id as
/// `name`; phone4 unused): how a pair's two records are kept and shown.
using Shown = IndexRecord;
Shown shown_of(const SignupRecord& signup);
inline const Shown& shown_of(const IndexRecord& user) { return user; }
/// The raw bytes of a field of a shown record.
std::string_view raw_field(const Shown& record, Field field);

Person person_of(const Shown& record);

/// Text normalised: upper case, every byte but A-Z and 0-9 a blank, blanks collapsed.
Text normal_text(std::string_view raw);

/// The level two persons reach on one scored field.
Level compare(Field field, const Person& a, const Person& b);
/// Whether two names are the same or the same words swapped: the levels above "close",
/// which need no Jaro-Winkler.
Level compare_names_exactly(const Person& a, const Person& b);
/// Whether the two records' six fields are byte for byte the same.
bool identical(const Shown& a, const Shown& b);

/// Jaro-Winkler of a and b at least num/den, decided in integers (no rounding anywhere).
bool jaro_winkler_at_least(std::string_view a, std::string_view b, std::uint32_t num,
                           std::uint32_t den);

/// American Soundex of one word: its first character and three digits.
std::array<char, 4> soundex(std::string_view word);

} // namespace signupkit::likely
