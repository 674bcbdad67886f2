# plinka_add_validation(TARGET [NAME test] [LEVEL 1-4] [WARNINGS_FAIL]
#                       [FORMATS VST2 LV2] [OPTIONS option...]):
# ctest tests that run plinka-validate on a plug-in made by plinka_add_module.
#
#   TARGET         the NAME given to plinka_add_module
#   NAME           the test's name: NAME for the VST 2.4 module, NAME_lv2
#                  for the LV2 bundle (default: validate_TARGET)
#   LEVEL          plinka-validate's level, 1 (quick) to 4 (strict); default 2
#   WARNINGS_FAIL  a WARN line fails the test too (--fail-on-warn), as in
#                  Plinka's own tests; otherwise only a FAIL does
#   FORMATS        which of the formats the target was made in to check;
#                  default: all of them
#   OPTIONS        more of plinka-validate's options: what the plug-in claims
#                  (--block-independent, --sample-accurate, --shared-state)
#
# The tests run on what the build made, so build before ctest. The validator
# is Plinka::validate (the installed plinka-validate, or the one built in
# Plinka's tree), else plinka-validate found on the PATH. It runs on Linux
# and loads modules of its own architecture: modules for Windows and cross
# builds get no test (one configure message says so).
#
# Used in the source tree and, once installed, through find_package(Plinka).
include_guard(GLOBAL)

function(plinka_add_validation target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WARNINGS_FAIL" "NAME;LEVEL" "FORMATS;OPTIONS")
  set(where "plinka_add_validation(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${where}: no target ${target}")
  endif()
  get_target_property(made ${target} PLINKA_FORMATS)
  if(NOT made)
    message(FATAL_ERROR "${where}: ${target} was not made by plinka_add_module")
  endif()
  set(formats ${made})
  if(DEFINED arg_FORMATS)
    set(formats ${arg_FORMATS})
    foreach(format IN LISTS formats)
      if(NOT format IN_LIST made)
        message(FATAL_ERROR "${where}: ${target} has no ${format} format (it was made as ${made})")
      endif()
    endforeach()
  endif()
  set(level 2)
  if(DEFINED arg_LEVEL)
    if(NOT arg_LEVEL MATCHES "^[1-4]$")
      message(FATAL_ERROR "${where}: LEVEL ${arg_LEVEL}: 1 to 4")
    endif()
    set(level ${arg_LEVEL})
  endif()
  set(name validate_${target})
  if(arg_NAME)
    set(name ${arg_NAME})
  endif()

  if(WIN32 OR CMAKE_CROSSCOMPILING)
    get_property(told GLOBAL PROPERTY PLINKA_VALIDATION_TOLD)
    if(NOT told)
      message(STATUS "Plinka: no validation tests here: plinka-validate checks native Linux modules only")
      set_property(GLOBAL PROPERTY PLINKA_VALIDATION_TOLD ON)
    endif()
    return()
  endif()
  if(TARGET Plinka::validate)
    set(validator $<TARGET_FILE:Plinka::validate>)
  else()
    find_program(PLINKA_VALIDATE_EXECUTABLE plinka-validate)
    if(NOT PLINKA_VALIDATE_EXECUTABLE)
      message(FATAL_ERROR "${where}: no plinka-validate: install Plinka's development files, "
        "or build Plinka's tree with PLINKA_BUILD_TOOLS=ON")
    endif()
    set(validator ${PLINKA_VALIDATE_EXECUTABLE})
  endif()

  foreach(format IN LISTS formats)
    if(format STREQUAL "VST2")
      set(test ${name})
      set(plugin $<TARGET_FILE:${target}>)
    else()
      get_target_property(lv2 ${target} PLINKA_LV2_TARGET)
      set(test ${name}_lv2)
      if(made STREQUAL "LV2")
        set(test ${name})
      endif()
      set(plugin $<TARGET_FILE_DIR:${lv2}>)  # the bundle folder
    endif()
    set(strictness "")
    if(arg_WARNINGS_FAIL)
      set(strictness --fail-on-warn)
    endif()
    add_test(NAME ${test} COMMAND ${validator} --level ${level} ${strictness} ${arg_OPTIONS} ${plugin})
    set_tests_properties(${test} PROPERTIES LABELS plinka-validate)
  endforeach()
endfunction()
