# plinka_add_module(NAME SOURCE...): a VST 2.4 module built on the framework.
#
# Makes NAME.so (NAME.dll on Windows) from the sources, which define the
# factory createEffectInstance, together with the framework's entry object.
# The module follows the rules every Plinka module follows:
#   - no "lib" prefix; hidden symbols; only VSTPluginMain and main exported
#     (a version script on ELF platforms, a .def file on Windows), nothing
#     left undefined;
#   - -ffp-contract=off and no fast-math, SSE2 floating point on 32-bit x86,
#     so the audio arithmetic is exactly what the source says;
#   - on Windows the C and C++ runtimes linked in, so the DLL needs only
#     Windows' own DLLs and loads from any folder.
# Warning flags are the caller's choice; none are added.
#
# Used in the source tree and, once installed, through find_package(Plinka).

# The link files sit beside this file once installed and in vst2/ in the
# source tree. Kept as a global property: the function may be called from
# any directory of the project.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/exports.map")
  set_property(GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES "${CMAKE_CURRENT_LIST_DIR}")
else()
  get_filename_component(_plinka_link_files "${CMAKE_CURRENT_LIST_DIR}/../vst2" ABSOLUTE)
  set_property(GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES "${_plinka_link_files}")
  unset(_plinka_link_files)
endif()

function(plinka_add_module name)
  if(NOT ARGN)
    message(FATAL_ERROR "plinka_add_module(${name}): no source files given")
  endif()
  get_property(files GLOBAL PROPERTY PLINKA_MODULE_LINK_FILES)

  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Plinka::entry Plinka::framework)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)

  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR
       (CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
      target_compile_options(${name} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()

  if(WIN32)
    target_sources(${name} PRIVATE "${files}/exports.def")
    if(MINGW)
      target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++ -static)
    endif()
  elseif(NOT APPLE)
    target_link_options(${name} PRIVATE
      "-Wl,--version-script=${files}/exports.map"
      -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${files}/exports.map")
  endif()
endfunction()
