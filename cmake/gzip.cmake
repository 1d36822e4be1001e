# signupkit_gzip(TARGET SOURCE... INTO DIRECTORY): the target TARGET, built by default, makes
# DIRECTORY/NAME.gz of each SOURCE at build time, as Debian wants manual pages and changelogs.
# gzip -9n: the most compression and no name or time stamp, so that one source always gives
# the same bytes.
find_program(SIGNUPKIT_GZIP gzip REQUIRED)
function(signupkit_gzip target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "INTO" "")
  set(outputs)
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(name ${source} NAME)
    set(plain ${arg_INTO}/${name})
    add_custom_command(OUTPUT ${plain}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_INTO}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
      COMMAND ${SIGNUPKIT_GZIP} -9nf ${plain}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND outputs ${plain}.gz)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
