#pragma once
// The report blocks of the two duplicate screens as the tests expect them, built from the
// report layouts themselves (not from dupcheck/blocks.cpp), for every screening test.

#include "e2e.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace e2e {

/// The heading line of possdup.rpt on the day of the run.
inline std::string possdup_heading() {
    return "POSSIBLE DUPLICATE REPORT FOR " + today_text() + crlf;
}

/// Record r (from 1) of a file as a program reads it: up to `read` bytes, NUL-filled.
inline std::string record_of(const std::string& file, std::size_t length, std::size_t read,
                             std::size_t r) {
    std::size_t at = (r - 1) * length;
    std::string bytes = at < file.size() ? file.substr(at, std::min(read, file.size() - at)) : "";
    bytes.resize(read, '\0');
    return bytes;
}
/// Sign-up record r as signupdups reads it (1016 of its 1018 bytes).
inline std::string signup_at(const std::string& file, std::size_t r) {
    return record_of(file, 1018, 1016, r);
}
inline std::string user_at(const std::string& file, std::size_t r) {
    return record_of(file, 143, 143, r);
}

/// A possdup.rpt block, from the sign-up record s and the index record u; test 'b'
/// (birthday), 'p' (phone) or 'a' (address).
inline std::string signup_block(const std::string& s, const std::string& u, char test) {
    auto pair = [&](std::string_view field) {
        return "New user: " + signup_field(s, "user_id") + signup_field(s, field) + crlf +
               "Old user: " + index_field(u, "name") + index_field(u, field) + crlf;
    };
    if (test == 'b')
        return pair("birthday") + " " + crlf;
    if (test == 'p')
        return pair("phone") + "Match on Phone4: " + index_field(u, "phone4") + crlf + " " + crlf;
    return pair("address") +
           "Match on Left Address (3): " + index_field(u, "address").substr(0, 3) + crlf + " " +
           crlf;
}

/// A cuposdup.rpt block, from the candidate c and the index record u.
inline std::string candidate_block(const std::string& c, const std::string& u, char test) {
    std::string names =
        "New user: " + index_field(c, "name") + crlf + "Old user: " + index_field(u, "name") + crlf;
    if (test == 'b')
        return names + "Match on Birthday " + index_field(c, "birthday") + crlf + " " + crlf;
    if (test == 'p')
        return names + "Match on Phone4 " + index_field(u, "phone4") + crlf + " " + crlf;
    return names + "Match on Left Addr (4) " + index_field(u, "address").substr(0, 4) + crlf +
           "New User Addr. " + index_field(c, "address") + crlf + "Old User Addr. " +
           index_field(u, "address") + crlf + " " + crlf;
}

} // namespace e2e
