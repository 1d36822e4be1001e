# The one list of the programs. Each family's CMakeLists.txt names its programs with
# signupkit_program(); the manual pages, the install, the package and the tests take them from
# the list that it keeps, so that a new program is named in that one call.
#
# signupkit_program(NAME [SOURCES FILE...] [PAGE PAGE] [LIBRARIES LIBRARY...])
#   Builds NAME from SOURCES (default NAME.cpp) linked to LIBRARIES and common, installs it in
#   bin/, and lists it with its manual page man/PAGE (default NAME.1). Programs that share a page
#   are installed with links to it. With the tests, its test copy too: NAME_test_copy, with the
#   test host (tests/fault_host.cpp) linked in, built as test-host-bin/NAME.
#
# signupkit_program_copy(NAME COPY OUTPUT_DIRECTORY DIR [OUTPUT_NAME FILE] [LIBRARIES LIBRARY...]
#                        [DEFINITIONS NAME=VALUE...])
#   Builds target COPY from the sources, compile definitions and libraries of the program NAME,
#   with LIBRARIES linked in front and DEFINITIONS in place of those of the same names, as
#   DIR/FILE (default COPY); never installed. Every copy of a program is made so: its test copy
#   and the screens' nested-loop references (dupcheck/CMakeLists.txt).
#
# After every family: signupkit_programs(VARIABLE) gives the names in the order they were
# named, signupkit_program_pages(VARIABLE) their pages in the same order.
#
# At the end of the configure, the list is written into the build tree for the tests, scripts
# and benchmarks (each program's name, family, the folder it is named in, and page):
#   programs                          one name a line (the install and package tests)
#   programs.tsv                      NAME TAB FAMILY TAB PAGE, a line each (the scripts)
#   generated/signupkit_programs.h    signupkit::registered_programs[] (the C++ tests)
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
  if(SIGNUPKIT_TESTS)
    signupkit_program_copy(${name} ${name}_test_copy OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-host-bin
                           OUTPUT_NAME ${name} LIBRARIES fault_host)
  endif()
  set_property(GLOBAL APPEND PROPERTY SIGNUPKIT_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY SIGNUPKIT_PROGRAM_PAGES ${arg_PAGE})
  get_filename_component(family ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(GLOBAL APPEND PROPERTY SIGNUPKIT_PROGRAM_FAMILIES ${family})
endfunction()

function(signupkit_program_copy name copy)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_DIRECTORY;OUTPUT_NAME" "LIBRARIES;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "signupkit_program_copy(${name} ${copy}): give OUTPUT_DIRECTORY, and only the named arguments")
  endif()
  get_target_property(sources ${name} SOURCES)
  get_target_property(source_dir ${name} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/]")
  get_target_property(libraries ${name} LINK_LIBRARIES)
  add_executable(${copy} ${sources})
  # The program's definitions as they stand at the end of the configure, less those redefined.
  set(definitions "$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>")
  foreach(definition IN LISTS arg_DEFINITIONS)
    string(REGEX REPLACE "=.*" "" macro "${definition}")
    set(definitions "$<FILTER:${definitions},EXCLUDE,^${macro}(=|$)>")
  endforeach()
  target_compile_definitions(${copy} PRIVATE ${definitions} ${arg_DEFINITIONS})
  target_link_libraries(${copy} PRIVATE ${arg_LIBRARIES} ${libraries})
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${copy})
  endif()
  set_target_properties(${copy} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME}
                        RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
endfunction()

function(signupkit_programs variable)
  get_property(programs GLOBAL PROPERTY SIGNUPKIT_PROGRAMS)
  set(${variable} ${programs} PARENT_SCOPE)
endfunction()

# signupkit_program_count_word(VARIABLE EXCEPT_FAMILY FAMILY): how many programs there are
# outside FAMILY, as a capitalised English word ("Fifteen"), for the texts that say it.
function(signupkit_program_count_word variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCEPT_FAMILY" "")
  get_property(families GLOBAL PROPERTY SIGNUPKIT_PROGRAM_FAMILIES)
  list(FILTER families EXCLUDE REGEX "^${arg_EXCEPT_FAMILY}$")
  list(LENGTH families count)
  set(words One Two Three Four Five Six Seven Eight Nine Ten Eleven Twelve Thirteen Fourteen
            Fifteen Sixteen Seventeen Eighteen Nineteen Twenty)
  list(LENGTH words known)
  if(count LESS 1 OR count GREATER known)
    message(FATAL_ERROR "signupkit_program_count_word: no word for ${count}")
  endif()
  math(EXPR at "${count} - 1")
  list(GET words ${at} word)
  set(${variable} ${word} PARENT_SCOPE)
endfunction()

function(signupkit_program_pages variable)
  get_property(pages GLOBAL PROPERTY SIGNUPKIT_PROGRAM_PAGES)
  set(${variable} ${pages} PARENT_SCOPE)
endfunction()

# Writes `file` from `text` only when it changes, so that what includes it is not rebuilt.
function(signupkit_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

function(signupkit_write_program_list)
  get_property(programs GLOBAL PROPERTY SIGNUPKIT_PROGRAMS)
  get_property(pages GLOBAL PROPERTY SIGNUPKIT_PROGRAM_PAGES)
  get_property(families GLOBAL PROPERTY SIGNUPKIT_PROGRAM_FAMILIES)
  set(names "")
  set(table "")
  set(entries "")
  foreach(program family page IN ZIP_LISTS programs families pages)
    string(APPEND names "${program}\n")
    string(APPEND table "${program}\t${family}\t${page}\n")
    string(APPEND entries "    {\"${program}\", \"${family}\", \"${page}\"},\n")
  endforeach()
  signupkit_write_if_changed(${CMAKE_BINARY_DIR}/programs "${names}")
  signupkit_write_if_changed(${CMAKE_BINARY_DIR}/programs.tsv "${table}")
  signupkit_write_if_changed(${CMAKE_BINARY_DIR}/generated/signupkit_programs.h
"#pragma once
// The programs, from their registry in cmake/programs.cmake (written by the configure).

#include <string_view>

namespace signupkit {

struct RegisteredProgram {
    std::string_view name;   ///< as installed in bin/
    std::string_view family; ///< the folder it is named in
    std::string_view page;   ///< its manual page in man/
};

inline constexpr RegisteredProgram registered_programs[] = {
${entries}};

} // namespace signupkit
")
endfunction()

# Once every family has named its programs.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL signupkit_write_program_list)
