#include "host_clock.h"

#include <ctime>

namespace signupkit {

CivilDate system_local_date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now); // the C runtime's local time, as the POSIX build's localtime_r
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

} // namespace signupkit
