# What a plug-in developer builds and tests against, as a package: public
# headers under <plinka/...>, the static libraries, the entry object, the LV2
# door's objects and its Turtle generator (where they were built), the host
# library, plinka-validate, and a CMake package:
#   find_package(Plinka) brings Plinka::framework, Plinka::helpers,
#   Plinka::entry, Plinka::lv2, Plinka::lv2_turtle, Plinka::validate,
#   plinka_add_module and plinka_add_validation, and Plinka::host where its
#   dependency (lilv, for a host library built with LV2) is found.
# Installed as the component `development`; also the docs/framework.md guide.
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
  framework/vendor_queries.h
  helpers/block_splitter.h
  helpers/chunk_format.h
  helpers/effect.h
  helpers/effect_info.h
  helpers/parameter.h
  helpers/program_bank.h
  helpers/smoother.h
  helpers/text.h)
# The host library's face; its LV2 side (lilv's headers) stays inside it.
set(PLINKA_HOST_HEADERS
  host/plugin.h
  host/player.h
  host/schedule.h
  host/vst2_plugin.h
  host/module_loader.h
  host/vst_host.h
  host/event_list.h
  host/host_call.h
  host/guarded_buffers.h)
if(UNIX)
  list(APPEND PLINKA_HOST_HEADERS host/child_process.h)
endif()

# In the build tree <plinka/...> resolves through one-line forwarding headers,
# so a plug-in's source reads the same here as against the installed package,
# and the project's own "framework/..." includes reach the very same files.
set(plinka_forward_dir ${PROJECT_BINARY_DIR}/include)
foreach(header IN LISTS PLINKA_PUBLIC_HEADERS PLINKA_HOST_HEADERS)
  file(CONFIGURE OUTPUT ${plinka_forward_dir}/plinka/${header}
    CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
endforeach()
foreach(target plinka_framework plinka_host)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${plinka_forward_dir}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
if(TARGET plinka-validate)
  set_target_properties(plinka-validate PROPERTIES EXPORT_NAME validate)
  add_executable(Plinka::validate ALIAS plinka-validate)
endif()

if(NOT PLINKA_INSTALL_FRAMEWORK)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/install_stripped.cmake)

foreach(header IN LISTS PLINKA_PUBLIC_HEADERS PLINKA_HOST_HEADERS)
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
if(TARGET plinka-validate)
  # A developer's own program, in bin; the user packages take it from the
  # `validator` component (cmake/install.cmake).
  plinka_install_stripped(plinka-validate ${CMAKE_INSTALL_BINDIR} development EXPORT PlinkaTargets)
endif()
install(EXPORT PlinkaTargets NAMESPACE Plinka:: FILE PlinkaTargets.cmake
  DESTINATION ${plinka_package_dir} COMPONENT development)

# The host library has an export of its own: where it was built with LV2 its
# link interface names lilv, which the package config looks for first
# (PlinkaConfig.cmake.in), and a consumer without lilv keeps the rest.
install(TARGETS plinka_host EXPORT PlinkaHostTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT PlinkaHostTargets NAMESPACE Plinka:: FILE PlinkaHostTargets.cmake
  DESTINATION ${plinka_package_dir} COMPONENT development)
set(PLINKA_HOST_NEEDS_LILV ${PLINKA_LV2_HOST})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PlinkaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PlinkaConfig.cmake INSTALL_DESTINATION ${plinka_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PlinkaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/PlinkaConfig.cmake
  ${PROJECT_BINARY_DIR}/PlinkaConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/PlinkaModule.cmake
  ${CMAKE_CURRENT_LIST_DIR}/PlinkaValidation.cmake
  ${plinka_link_files}
  DESTINATION ${plinka_package_dir} COMPONENT development)

# The guide, beside the package it describes.
install(FILES ${PROJECT_SOURCE_DIR}/docs/framework.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/plinka COMPONENT development)
