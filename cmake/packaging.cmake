# The documentation beside the pages, and the Debian package (cpack -G DEB); on Windows the zip.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
  return()
endif()

set(SIGNUPKIT_MAINTAINER "signupkit maintainers <signupkit@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# share/doc/signupkit: the README and the changelog, docs/ with every file its pages link to
# (so that the links of the installed pages work), the licence as Debian's copyright file and
# the changelog of the package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# share/doc/signupkit/examples: the sample board's files, written at build time from their
# readable source (examples/sample_board.py), and a shell script that runs the cycle on a
# scratch copy of them with the installed programs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(sample_board ${CMAKE_BINARY_DIR}/examples/board)
add_custom_command(OUTPUT ${sample_board}/hostsys/BBSSUP.TXT
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${sample_board}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/examples/sample_board.py ${sample_board}
  DEPENDS ${PROJECT_SOURCE_DIR}/examples/sample_board.py VERBATIM)
add_custom_target(sample_board ALL DEPENDS ${sample_board}/hostsys/BBSSUP.TXT)
install(DIRECTORY ${sample_board} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/try-the-cycle DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
signupkit_gzip(debian_changelog_gzipped ${SIGNUPKIT_DEBIAN_CHANGELOG} INTO ${CMAKE_BINARY_DIR}/debian/gz)
install(FILES ${SIGNUPKIT_COPYRIGHT_FILE} ${CMAKE_BINARY_DIR}/debian/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The tags lintian -EvIL +pedantic shows that are meant, each with its reason in the file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME signupkit)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signupkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SIGNUPKIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utilities for a bulletin board's sign-up data")
# Debian wraps the long description; its lines must stay under 80 characters.
signupkit_program_count_word(board_programs EXCEPT_FAMILY tools) # all but signupdump
set(CPACK_PACKAGE_DESCRIPTION
    "${board_programs} small console programs a bulletin-board operator runs by hand on\n"
    "the board's sign-up file and user index: duplicate screening, welcome\n"
    "letters and password notices, answer listings, and keeping the user index,\n"
    "byte for byte as the board's old DOS tools did. With signupdump, which\n"
    "shows the records of the board's files field by field.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # signupkit_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(SIGNUPKIT_DPKG dpkg)
if(SIGNUPKIT_DPKG)
  execute_process(COMMAND ${SIGNUPKIT_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
find_program(SIGNUPKIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SIGNUPKIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The programs link the C and C++ runtimes and libxlsxwriter only.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libxlsxwriter4")
endif()

include(CPack)
