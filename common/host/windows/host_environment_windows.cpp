#include "host_environment.h"

#include "host_text_windows.h"

#include <cstdlib>

namespace signupkit {

std::optional<std::string> environment_variable(std::string_view name) {
    // Wide: the ANSI code page may not spell the value.
    const wchar_t* value = _wgetenv(widen(name).c_str());
    if (!value)
        return std::nullopt;
    return narrow(value);
}

} // namespace signupkit
