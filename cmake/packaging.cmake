# The documentation beside the pages, and the Debian package (cpack -G DEB).

# share/doc/signupkit: the README and the documents of docs/.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL
        FILES_MATCHING PATTERN "*.md")

set(SIGNUPKIT_MAINTAINER "signupkit maintainers <signupkit@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signupkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SIGNUPKIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utilities for a bulletin board's sign-up data")
set(CPACK_PACKAGE_DESCRIPTION
    "Fifteen small console programs a bulletin-board operator runs by hand on the board's\n"
    "sign-up file and user index: duplicate screening, welcome letters and password notices,\n"
    "answer listings, and keeping the user index, byte for byte as the board's old DOS tools\n"
    "did. With signupdump, which shows the records of the board's files field by field.")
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
  # The programs link the C and C++ runtimes only.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
