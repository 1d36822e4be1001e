/*
 * Looks up a variable with getenv, keeping unset (nullopt) apart from set but empty.
 */
#include "host_environment.h"

#include <cstdlib>

namespace signupkit {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace signupkit
