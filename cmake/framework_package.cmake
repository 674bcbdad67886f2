# The framework as a package for other plug-ins: public headers under
# <plinka/...>, the static libraries, the entry object, the LV2 door's
# objects and its Turtle generator (where they were built) and a CMake package
# (find_package(Plinka) brings Plinka::framework, Plinka::helpers,
# Plinka::entry, Plinka::lv2, Plinka::lv2_turtle and plinka_add_module).
# Installed as the component
# `development`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PLINKA_PUBLIC_HEADERS
  framework/audio_effect.h
  framework/audio_effect_x.h
  framework/effect_editor.h
  framework/aeffect.h
  framework/midi_events.h
  framework/timed_midi.h
  framework/denormal_guard.h
  helpers/block_splitter.h
  helpers/chunk_format.h
  helpers/effect.h
  helpers/effect_info.h
  helpers/parameter.h
  helpers/program_bank.h
  helpers/smoother.h
  helpers/text.h)

# In the build tree <plinka/...> resolves through one-line forwarding headers,
# so a plug-in's source reads the same here as against the installed package,
# and the project's own "framework/..." includes reach the very same files.
set(plinka_forward_dir ${PROJECT_BINARY_DIR}/include)
foreach(header IN LISTS PLINKA_PUBLIC_HEADERS)
  file(CONFIGURE OUTPUT ${plinka_forward_dir}/plinka/${header}
    CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
endforeach()
target_include_directories(plinka_framework PUBLIC
  $<BUILD_INTERFACE:${plinka_forward_dir}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(NOT PLINKA_INSTALL_FRAMEWORK)
  return()
endif()

foreach(header IN LISTS PLINKA_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plinka/${folder} COMPONENT development)
endforeach()

set(plinka_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Plinka)
set(plinka_exported plinka_framework plinka_helpers plinka_entry)
set(plinka_link_files ${PROJECT_SOURCE_DIR}/vst2/exports.map ${PROJECT_SOURCE_DIR}/vst2/exports.def)
if(TARGET plinka_lv2_door)
  # The generator is a build tool: it goes with the objects, not into bin.
  list(APPEND plinka_exported plinka_lv2_door plinka-lv2-turtle)
  list(APPEND plinka_link_files ${PROJECT_SOURCE_DIR}/lv2/lv2_exports.map)
endif()
install(TARGETS ${plinka_exported} EXPORT PlinkaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/plinka COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/plinka COMPONENT development)
install(EXPORT PlinkaTargets NAMESPACE Plinka:: FILE PlinkaTargets.cmake
  DESTINATION ${plinka_package_dir} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PlinkaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PlinkaConfig.cmake INSTALL_DESTINATION ${plinka_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PlinkaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/PlinkaConfig.cmake
  ${PROJECT_BINARY_DIR}/PlinkaConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/PlinkaModule.cmake
  ${plinka_link_files}
  DESTINATION ${plinka_package_dir} COMPONENT development)
