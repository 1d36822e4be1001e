#pragma once
// The program's environment. One source per host.

#include <optional>
#include <string>
#include <string_view>

namespace signupkit {

/// The value of the environment variable `name` (UTF-8, as the programs spell text on every
/// host), or nothing when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

} // namespace signupkit
