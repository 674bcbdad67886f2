# plinka_add_module(NAME SOURCE... [FORMATS VST2 LV2] [LV2_URI uri]): a plug-in
# built on the framework, as a VST 2.4 module and as an LV2 bundle.
#
# The sources define the factory createEffectInstance. From them come
#   VST2  NAME.so (NAME.dll on Windows), with the framework's VST 2.4 entry:
#         the target NAME;
#   LV2   NAME.lv2/, beside it: NAME.lv2/NAME.so with the framework's LV2
#         door, and the Turtle (manifest.ttl, NAME.ttl and, for a plug-in
#         with more than one program, presets.ttl) written at build time from
#         the built plug-in by plinka-lv2-turtle: the target NAME_lv2 (or NAME
#         itself when LV2 is the only format). Building NAME builds the bundle.
# FORMATS defaults to both where the LV2 door is there (the LV2 headers,
# lv2-dev, were found when Plinka was built; never on Windows, nor in a cross
# build without an emulator to run the generator), else VST2 alone, with a
# configure message saying why.
#
# LV2_URI is the plug-in's LV2 URI. Without it the URI is urn:plinka: and the
# unique ID in eight lowercase hexadecimal digits (0x5A5A3135 is
# urn:plinka:5a5a3135): stable while the ID stays, but IDs are only four
# characters, so give a URI of your own to anything you publish.
#
# What the caller sets on NAME after the call (target_link_libraries,
# target_sources, compile definitions and options, OUTPUT_NAME,
# LIBRARY_OUTPUT_DIRECTORY, ...) reaches the LV2 module too: it is copied at
# the end of the calling directory. The bundle is named after NAME's
# OUTPUT_NAME and goes where NAME's file goes.
#
# Every module follows the same rules:
#   - no "lib" prefix; hidden symbols; only the format's entry exported
#     (VSTPluginMain and main; lv2_descriptor) through a version script on ELF
#     platforms, a .def file on Windows; nothing left undefined;
#   - -ffp-contract=off and no fast-math, SSE2 floating point on 32-bit x86,
#     so the audio arithmetic is exactly what the source says;
#   - on Windows the C and C++ runtimes linked in, so the DLL needs only
#     Windows' own DLLs and loads from any folder.
# Warning flags are the caller's choice; none are added.
#
# plinka_add_validation (PlinkaValidation.cmake) adds the module's and the
# bundle's validation to ctest.
#
# Used in the source tree and, once installed, through find_package(Plinka).

# The link files sit beside this file once installed, and in vst2/ and lv2/
# in the source tree. Kept as global properties: the function may be called
# from any directory of the project.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/exports.map")
  set_property(GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES "${CMAKE_CURRENT_LIST_DIR}")
  set_property(GLOBAL PROPERTY PLINKA_LV2_LINK_FILES "${CMAKE_CURRENT_LIST_DIR}")
else()
  get_filename_component(_plinka_files "${CMAKE_CURRENT_LIST_DIR}/../vst2" ABSOLUTE)
  set_property(GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES "${_plinka_files}")
  get_filename_component(_plinka_files "${CMAKE_CURRENT_LIST_DIR}/../lv2" ABSOLUTE)
  set_property(GLOBAL PROPERTY PLINKA_LV2_LINK_FILES "${_plinka_files}")
  unset(_plinka_files)
endif()

# Properties of NAME that reach the LV2 module: list properties by what the
# caller added after the call, single values when set.
macro(_plinka_lv2_copied)
  set(copied_lists SOURCES LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
    INCLUDE_DIRECTORIES LINK_OPTIONS LINK_DIRECTORIES LINK_DEPENDS PRECOMPILE_HEADERS)
  set(copied_values C_STANDARD CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS
    INTERPROCEDURAL_OPTIMIZATION LINKER_LANGUAGE)
endmacro()

# Why no LV2 bundle can be made here, or empty when one can.
function(_plinka_lv2_unavailable out)
  set(reason "")
  if(WIN32)
    set(reason "LV2 bundles are not made for Windows")
  elseif(NOT TARGET Plinka::lv2 OR NOT TARGET Plinka::lv2_turtle)
    get_property(reason GLOBAL PROPERTY PLINKA_LV2_MISSING)
    if(NOT reason)
      set(reason "this Plinka package was built without its LV2 door (no lv2-dev)")
    endif()
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(reason "a cross build needs CMAKE_CROSSCOMPILING_EMULATOR to run the Turtle generator")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# The flags and properties every module gets, whatever its format.
function(_plinka_module_rules target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR
       (CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()

function(_plinka_elf_exports target map)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

function(_plinka_add_vst2 name)
  get_property(files GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Plinka::entry Plinka::framework)
  _plinka_module_rules(${name})
  if(WIN32)
    target_sources(${name} PRIVATE "${files}/exports.def")
    if(MINGW)
      target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -static)
    endif()
  elseif(NOT APPLE)
    _plinka_elf_exports(${name} "${files}/exports.map")
  endif()
endfunction()

function(_plinka_add_lv2 target uri)
  get_property(files GLOBAL PROPERTY PLINKA_LV2_LINK_FILES)
  # The URI goes into the module as data; the door reads it when a host asks.
  set(uri_source "${CMAKE_CURRENT_BINARY_DIR}/plinka_lv2/${target}_uri.cpp")
  file(CONFIGURE OUTPUT "${uri_source}" CONTENT
    "// Made by plinka_add_module: the LV2 URI, or empty for urn:plinka:<unique ID>.\nextern \"C\" const char plinka_lv2_uri[] = \"@uri@\";\n"
    @ONLY)
  add_library(${target} MODULE ${ARGN} "${uri_source}")
  target_link_libraries(${target} PRIVATE Plinka::lv2 Plinka::framework)
  _plinka_module_rules(${target})
  _plinka_elf_exports(${target} "${files}/lv2_exports.map")
endfunction()

function(plinka_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LV2_URI" "FORMATS")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "plinka_add_module(${name}): no source files given")
  endif()
  if(DEFINED arg_LV2_URI AND
     (NOT arg_LV2_URI MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:." OR arg_LV2_URI MATCHES "[] \t\"<>\\{}|^`[]"))
    message(FATAL_ERROR "plinka_add_module(${name}): LV2_URI '${arg_LV2_URI}' is not a URI")
  endif()
  _plinka_lv2_unavailable(lv2_missing)
  if(DEFINED arg_FORMATS)
    set(formats ${arg_FORMATS})
    foreach(format IN LISTS formats)
      if(NOT format MATCHES "^(VST2|LV2)$")
        message(FATAL_ERROR "plinka_add_module(${name}): unknown format '${format}' (VST2, LV2)")
      endif()
    endforeach()
    if(NOT formats)
      message(FATAL_ERROR "plinka_add_module(${name}): FORMATS names no format")
    endif()
    if("LV2" IN_LIST formats AND lv2_missing)
      message(FATAL_ERROR "plinka_add_module(${name}): no LV2 bundle can be made: ${lv2_missing}")
    endif()
  elseif(lv2_missing)
    set(formats VST2)
    get_property(told GLOBAL PROPERTY PLINKA_LV2_TOLD)
    if(NOT told)
      message(STATUS "Plinka: VST 2.4 modules only, no LV2 bundles: ${lv2_missing}")
      set_property(GLOBAL PROPERTY PLINKA_LV2_TOLD ON)
    endif()
  else()
    set(formats VST2 LV2)
  endif()

  if("VST2" IN_LIST formats)
    _plinka_add_vst2(${name} ${sources})
    # What plinka_add_validation reads: the formats made, and which target
    # is the LV2 module.
    set_target_properties(${name} PROPERTIES PLINKA_FORMATS "${formats}")
    if(NOT "LV2" IN_LIST formats)
      return()
    endif()
    set(lv2 ${name}_lv2)
  else()
    set(lv2 ${name})
  endif()
  _plinka_add_lv2(${lv2} "${arg_LV2_URI}" ${sources})
  set_target_properties(${name} PROPERTIES PLINKA_FORMATS "${formats}" PLINKA_LV2_TARGET ${lv2})
  if(NOT lv2 STREQUAL name)
    # What NAME holds now; the rest, added by the caller, is copied later.
    _plinka_lv2_copied()
    foreach(property IN LISTS copied_lists)
      get_target_property(value ${name} ${property})
      set_property(TARGET ${lv2} PROPERTY _PLINKA_BEFORE_${property} "${value}")
    endforeach()
  endif()
  # A deferred call reads its arguments when it runs: they are written in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _plinka_finish_lv2 [[${name}]] [[${lv2}]])")
endfunction()

# At the end of the directory that called plinka_add_module: the LV2 module
# takes what the caller gave NAME, its name and folder, and the custom
# command that writes its Turtle.
function(_plinka_finish_lv2 name lv2)
  if(NOT lv2 STREQUAL name)
    _plinka_lv2_copied()
    foreach(property IN LISTS copied_lists)
      get_target_property(before ${lv2} _PLINKA_BEFORE_${property})
      get_target_property(now ${name} ${property})
      if(NOT now)
        continue()
      endif()
      set(added "")
      foreach(item IN LISTS now)
        if(NOT item IN_LIST before)
          list(APPEND added "${item}")
        endif()
      endforeach()
      if(added)
        set_property(TARGET ${lv2} APPEND PROPERTY ${property} "${added}")
      endif()
    endforeach()
    foreach(property IN LISTS copied_values)
      get_target_property(value ${name} ${property})
      if(value)
        set_property(TARGET ${lv2} PROPERTY ${property} "${value}")
      endif()
    endforeach()
  endif()

  get_target_property(bundle ${name} OUTPUT_NAME)
  if(NOT bundle)
    set(bundle ${name})
  endif()
  get_target_property(folder ${name} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(bundle_dir "${folder}/${bundle}.lv2")
  set_target_properties(${lv2} PROPERTIES OUTPUT_NAME ${bundle} LIBRARY_OUTPUT_DIRECTORY "${bundle_dir}")

  # In the source tree the generator is a target of this build, to depend on
  # as well as on its file.
  set(generator Plinka::lv2_turtle)
  set(generator_target "")
  get_target_property(built ${generator} ALIASED_TARGET)
  if(built)
    set(generator ${built})
    set(generator_target ${built})
  endif()
  set(run_generator "")
  if(CMAKE_CROSSCOMPILING)
    set(run_generator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_custom_command(
    OUTPUT "${bundle_dir}/manifest.ttl" "${bundle_dir}/${bundle}.ttl"
    COMMAND ${run_generator} $<TARGET_FILE:${generator}> $<TARGET_FILE:${lv2}> "${bundle_dir}" ${bundle}
    DEPENDS ${lv2} $<TARGET_FILE:${lv2}> ${generator_target} $<TARGET_FILE:${generator}>
    COMMENT "Writing the Turtle of ${bundle}.lv2 from the plug-in"
    VERBATIM)
  add_custom_target(${name}_lv2_turtle ALL DEPENDS "${bundle_dir}/manifest.ttl" "${bundle_dir}/${bundle}.ttl")
  set_property(TARGET ${lv2} PROPERTY PLINKA_LV2_BUNDLE "${bundle_dir}")
  if(NOT lv2 STREQUAL name)
    add_dependencies(${name} ${name}_lv2_turtle)
  endif()
endfunction()
