#include "board_path.h"

#include "host_path.h"
#include "stop.h"

namespace signupkit {

std::string host_path(std::string_view dos_name) {
    std::string path;
    if (HostError error = find_host_path(dos_name, path))
        throw Stop{StopKind::PathNotFound, std::string(dos_name),
                   path + ": " + host_error_text(error)};
    return path;
}

} // namespace signupkit
