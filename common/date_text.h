#pragma once
// The current date, through one small interface so that tests can fix it.

#include "host_clock.h"

#include <functional>
#include <string>

namespace signupkit {

/// Today's local date from the system clock, or from the source set by set_date_source.
CivilDate today();
/// Replaces the clock (tests); an empty function restores the system clock.
void set_date_source(std::function<CivilDate()> source);
/// "MM-DD-YYYY": two-digit month, two-digit day, four-digit year, joined by hyphens.
std::string date_text(const CivilDate& date);
/// date_text(today()).
std::string date_text();

} // namespace signupkit
