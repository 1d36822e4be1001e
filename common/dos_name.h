#pragma once
// A DOS file name taken apart, the same way on every host; host_path() then finds its parts.

#include <string_view>
#include <vector>

namespace signupkit {

struct DosName {
    bool on_drive_c = false;                    ///< it starts with "c:\" (either case)
    std::vector<std::string_view> directories;  ///< between the backslashes, outermost first
    std::string_view file;                      ///< after the last backslash
};

/// The parts of `dos_name`, as views into it.
DosName split_dos_name(std::string_view dos_name);

} // namespace signupkit
