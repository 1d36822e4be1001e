#pragma once
// Where the board's DOS file names live on this host. The only module that knows.

#include "host_error.h"

#include <string>
#include <string_view>

namespace signupkit {

/// Maps a DOS name to a host path. "c:\hostsys\X" is $BBS_DRIVE_C/hostsys/X (drive C: is "/"
/// when BBS_DRIVE_C is unset or empty); a name without a directory is in the current directory.
/// Each component is matched to the existing entries without regard to ASCII letter case: an
/// exact match wins, else the first case variant in byte order; a last component that matches
/// nothing keeps the program's spelling. Fails only when a directory on the way is missing:
/// then `path` is that directory and the error says why (the stop is "Path not found" whatever
/// the error).
HostError find_host_path(std::string_view dos_name, std::string& path);

} // namespace signupkit
