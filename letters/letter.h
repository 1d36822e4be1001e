#pragma once
// The form letter both letter programs append to usrltr.txt.

#include "board_info.h"
#include "records.h"
#include "text_reader.h"
#include "text_writer.h"

#include <functional>
#include <string_view>

namespace signupkit {

inline constexpr std::string_view letters_name = "usrltr.txt";
inline constexpr std::string_view letter_body_name = "letter.txt";

/// Writes what stands between the body and the closing (the password notice). It starts and
/// ends at the beginning of a line.
using LetterInsert = std::function<void(TextWriter& letters)>;

/// Writes every line of `body` from where it stands, each indented four blanks (tab to column
/// 5), until its end-of-input state holds: an empty file gives no line, a last line without a
/// line end is still one line.
void write_indented_lines(TextWriter& letters, TextReader& body);

/// Appends one letter: two blank lines, the date (taken now), two blank lines, the letterhead,
/// four blank lines, the mailing block (user_id, name_line2, address, address_line2, each all
/// 29 bytes), the salutation and "Welcome to" lines, the body lines, `insert` when given, then
/// three blank lines, "Sincerely,", three blank lines, the signature and a form feed line.
/// Every text line is indented four blanks; a blank line is one blank, never an empty line.
void write_letter(TextWriter& letters, const BoardInfo& board, const SignupRecord& record,
                  TextReader& body, const LetterInsert& insert = {});

} // namespace signupkit
