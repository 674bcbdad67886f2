# plinka_install_stripped(TARGET DESTINATION COMPONENT [EXPORT set]): installs
# a module or program and strips the installed copy.
#
# install(TARGETS) strips only when asked (--strip); hosts and users never need
# the symbols or the compilers' version notes (.comment), so the installed copy
# is always stripped of both. The path is formed the way CMake's own install
# code forms it: DESTDIR before the full path. A target installed by two
# components is stripped after each copy, whichever runs last.
include_guard(GLOBAL)

function(plinka_install_stripped target destination component)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "EXPORT" "")
  set(export "")
  if(arg_EXPORT)
    set(export EXPORT ${arg_EXPORT})
  endif()
  install(TARGETS ${target} ${export}
    LIBRARY DESTINATION ${destination} COMPONENT ${component}
    RUNTIME DESTINATION ${destination} COMPONENT ${component})
  if(NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "
    set(plinka_file \"${destination}/$<TARGET_FILE_NAME:${target}>\")
    if(NOT IS_ABSOLUTE \"\${plinka_file}\")
      set(plinka_file \"\${CMAKE_INSTALL_PREFIX}/\${plinka_file}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
      \"\$ENV{DESTDIR}\${plinka_file}\"
      RESULT_VARIABLE plinka_strip_result)
    if(plinka_strip_result)
      message(FATAL_ERROR \"could not strip \$ENV{DESTDIR}\${plinka_file}\")
    endif()" COMPONENT ${component})
endfunction()
