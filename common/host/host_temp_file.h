#pragma once
// Scratch files: made by one source per host (host_temp_file_posix.cpp: O_TMPFILE, else mkstemp
// and unlink; on Windows a file opened with FILE_FLAG_DELETE_ON_CLOSE in %TEMP%), then read and
// written as any file of the host file module.

#include "host_file.h"

#include <string>

namespace signupkit {

/// Opens a new empty scratch file for reading and writing, which has no name from the start (or
/// none once made), so that nothing is left behind however the run ends: in $TMPDIR, else /tmp
/// (on Windows %TEMP%). `directory` is set to that directory as messages show it, on failure
/// too; `handle` closes with close_file().
HostError create_temp_file(FileHandle& handle, std::string& directory);

} // namespace signupkit
