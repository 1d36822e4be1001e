# The hardening Debian builds its packages with: checked string and memory calls, a stack
# protector, a read-only relocation table bound at start-up, and position-independent
# programs. Not on Windows (mingw's stack protector needs a library beside the .exe) and not
# under the sanitizers, whose own checks these would hide.
if(WIN32 OR SIGNUPKIT_SANITIZE)
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# _FORTIFY_SOURCE works only with optimization, and warns without it.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -fstack-protector-strong
                    -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
