#include "date_text.h"

#include <cstdio>

namespace signupkit {

namespace {
std::function<CivilDate()>& date_source() {
    static std::function<CivilDate()> source;
    return source;
}
} // namespace

CivilDate today() {
    if (date_source())
        return date_source()();
    return system_local_date();
}

void set_date_source(std::function<CivilDate()> source) {
    date_source() = std::move(source);
}

std::string date_text(const CivilDate& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    return text;
}

std::string date_text() {
    return date_text(today());
}

} // namespace signupkit
