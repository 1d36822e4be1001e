#pragma once
// The host path of a board's file, or the stop that says why there is none.

#include <string>
#include <string_view>

namespace signupkit {

/// find_host_path(dos_name), or the stop "Path not found" naming `dos_name`, with the directory
/// that is missing and the system's reason as the detail.
std::string host_path(std::string_view dos_name);

} // namespace signupkit
