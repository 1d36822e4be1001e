# Renders one manual page as the zip's HTML page for Windows readers: the page's Windows text
# (its source sets the register windows to 0; this renders it with 1), the headings plain
# text rather than links to themselves, and each named page of the set, such as
# signupkit(7), a link to its HTML file beside it.
#   cmake -DMANDOC=... -DPAGE=man/x.1 -DOUT=x.html -DNAMES=a|b|c -P windows_page.cmake
file(READ "${PAGE}" source)
string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n" windows_source "${source}")
if(windows_source STREQUAL source)
  message(FATAL_ERROR "${PAGE} does not set the register windows (.nr windows 0 after .TH)")
endif()
get_filename_component(name "${OUT}" NAME_WE)
set(windows_page "${OUT}.man")
file(WRITE "${windows_page}" "${windows_source}")
execute_process(COMMAND "${MANDOC}" -Thtml "${windows_page}"
                RESULT_VARIABLE status OUTPUT_VARIABLE html ERROR_VARIABLE errors)
file(REMOVE "${windows_page}")
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "mandoc on ${PAGE}: exit ${status}\n${errors}")
endif()
# mandoc makes each heading and each tagged item a link to itself: keep what they hold.
string(REGEX REPLACE "<a class=\"permalink\" href=\"#[^\"]*\">(([^<]|<[^a/]|</[^a])*)</a>" "\\1"
       html "${html}")
string(REPLACE "|" ";" NAMES "${NAMES}")
foreach(page IN LISTS NAMES)
  string(REGEX REPLACE "^(.+)\\.([17])$" "\\1" page_name "${page}")
  string(REGEX REPLACE "^(.+)\\.([17])$" "\\2" section "${page}")
  string(REPLACE "<b>${page_name}</b>(${section})"
                 "<a href=\"${page_name}.html\"><b>${page_name}</b>(${section})</a>" html "${html}")
endforeach()
file(WRITE "${OUT}" "${html}")
