#include "date_text.h"

#include <cstdio>
#include <ctime>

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
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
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
