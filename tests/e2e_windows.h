#pragma once
// Starting a program on Windows, for the runner and for the tests that start their own runs.

#include <string>
#include <string_view>
#include <windows.h>

namespace e2e {

/// CreateProcessW with `command` (the program's path quoted first) in `work_dir`, the handles of
/// `startup` inherited; `environment` is a CREATE_UNICODE_ENVIRONMENT block, or null for this
/// process's own. Throws with the system's text when the program cannot be started.
PROCESS_INFORMATION start_process(std::string_view program, const std::wstring& exe,
                                  const std::wstring& command, const std::wstring& work_dir,
                                  STARTUPINFOW& startup, std::wstring* environment = nullptr);

} // namespace e2e
