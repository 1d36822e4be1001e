#pragma once
// The system clock. One source per host.

namespace signupkit {

struct CivilDate {
    int year;
    int month; ///< 1 to 12
    int day;   ///< 1 to 31
};

/// Today's date in the host's local time zone.
CivilDate system_local_date();

} // namespace signupkit
