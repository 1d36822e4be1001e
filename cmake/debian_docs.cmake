# The two files every Debian package carries in /usr/share/doc/signupkit, made from the
# project's own: `copyright` (the machine-readable format) from LICENSE, and the changelog of
# a native package from the releases in CHANGELOG.md. Sets SIGNUPKIT_COPYRIGHT_FILE and
# SIGNUPKIT_DEBIAN_CHANGELOG to the files made in the build tree.

# Writes `text` to `file` unless it holds it already, so that a new configure rebuilds nothing.
function(signupkit_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

# copyright: the licence's terms (what follows its copyright line) as the License paragraph's
# body, each line indented by one blank, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "LICENSE: no line 'Copyright (c) YEAR HOLDER' followed by the terms")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REGEX REPLACE "\n\n+" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
set(SIGNUPKIT_COPYRIGHT_FILE ${CMAKE_BINARY_DIR}/debian/copyright)
# Expat is the name Debian gives the MIT licence.
signupkit_write_if_changed(${SIGNUPKIT_COPYRIGHT_FILE}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: signupkit

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${terms}
")

# The day of the week of a date, as Debian changelog dates name it (days counted from
# 1970-01-01, a Thursday).
function(signupkit_weekday year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR days "${era} * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
  math(EXPR index "(${days} + 4) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${index} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# changelog: one entry per release of CHANGELOG.md ("## [1.0.0] - 2026-12-31"), newest first as
# there, each pointing to CHANGELOG.md, which is installed beside it.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md releases
     REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(changelog "")
set(version_released FALSE)
foreach(release IN LISTS releases)
  string(REGEX MATCH "\\[(.+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)" _ "${release}")
  set(version ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_2})
  math(EXPR month "${CMAKE_MATCH_3}")
  math(EXPR day "${CMAKE_MATCH_4}")
  signupkit_weekday(${year} ${month} ${day} weekday)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  string(APPEND changelog
    "signupkit (${version}) unstable; urgency=medium\n\n"
    "  * Release ${version}. What changed is in CHANGELOG.md, in this directory.\n\n"
    " -- ${SIGNUPKIT_MAINTAINER}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n\n")
  if(version STREQUAL PROJECT_VERSION)
    set(version_released TRUE)
  endif()
endforeach()
if(NOT version_released)
  message(FATAL_ERROR "CHANGELOG.md has no section '## [${PROJECT_VERSION}] - YYYY-MM-DD' for the project's version")
endif()
string(STRIP "${changelog}" changelog)
set(SIGNUPKIT_DEBIAN_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
signupkit_write_if_changed(${SIGNUPKIT_DEBIAN_CHANGELOG} "${changelog}\n")
