# Renders every manual page with all groff warnings on, for a terminal in UTF-8 and in plain
# ASCII, and fails on any warning or error. Run by CTest: cmake -DGROFF=... -DPAGES=a|b -P this.
if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install it (Debian package groff-base) and reconfigure")
endif()
string(REPLACE "|" ";" PAGES "${PAGES}")
set(failed FALSE)
foreach(page IN LISTS PAGES)
  # man runs tbl only for pages whose first line asks for it.
  file(READ "${page}" text)
  if(text MATCHES "\n\\.TS" AND NOT text MATCHES "^'\\\\\" t\n")
    message(SEND_ERROR "${page} has a table but does not start with the line '\\\" t")
    set(failed TRUE)
  endif()
  foreach(device utf8 ascii)
    # -t runs tbl, as man does for pages that start with '\" t; it is harmless for the others.
    execute_process(
      COMMAND "${GROFF}" -t -ww -z -man -T${device} "${page}"
      RESULT_VARIABLE status
      OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      message(SEND_ERROR "${page} (-T${device}): exit ${status}\n${out}${err}")
      set(failed TRUE)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages render with warnings")
endif()
list(LENGTH PAGES count)
message(STATUS "${count} manual pages render without warnings")
