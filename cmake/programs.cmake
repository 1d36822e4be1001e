# The one list of the programs. Each family's CMakeLists.txt names its programs with
# signupkit_program(); the manual pages, the install, the package and the tests take them from
# the list that it keeps, so that a new program is named in that one call.
#
# signupkit_program(NAME [SOURCES FILE...] [PAGE PAGE] [LIBRARIES LIBRARY...])
#   Builds NAME from SOURCES (default NAME.cpp) linked to LIBRARIES and common, installs it in
#   bin/, and lists it with its manual page man/PAGE (default NAME.1). Programs that share a page
#   are installed with links to it.
#
# After every family: signupkit_programs(VARIABLE) gives the names in the order they were
# named, signupkit_program_pages(VARIABLE) their pages in the same order.
function(signupkit_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PAGE" "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "signupkit_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    set(arg_SOURCES ${name}.cpp)
  endif()
  if(NOT arg_PAGE)
    set(arg_PAGE ${name}.1)
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/man/${arg_PAGE})
    message(FATAL_ERROR "program ${name} has no manual page: man/${arg_PAGE} is missing")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} common)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY SIGNUPKIT_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY SIGNUPKIT_PROGRAM_PAGES ${arg_PAGE})
endfunction()

function(signupkit_programs variable)
  get_property(programs GLOBAL PROPERTY SIGNUPKIT_PROGRAMS)
  set(${variable} ${programs} PARENT_SCOPE)
endfunction()

function(signupkit_program_pages variable)
  get_property(pages GLOBAL PROPERTY SIGNUPKIT_PROGRAM_PAGES)
  set(${variable} ${pages} PARENT_SCOPE)
endfunction()
