# Binary packages for users: `cmake --build <build> --target package` writes
# into the build folder
#   plinka-<version>-<platform>.tar.gz   Linux: one folder holding the install
#                                        tree (lib/vst, lib/lv2, bin, share) to
#                                        unpack into a prefix: the module, the
#                                        bundle, plinka-render, plinka-validate
#   plinka_<version>_<arch>.deb          Debian: the same under /usr, with the
#                                        documents Debian asks for
#   plinka-<version>-windows-*.zip       Windows: the module, README.md and
#                                        LICENSE in one folder
# The install rules (cmake/install.cmake) are relative, so every package is
# laid out from the same rules; each picks its components.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(plinka_platform windows-x64)
  else()
    set(plinka_platform windows-x86)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL module docs)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" plinka_platform)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_COMPONENTS_ALL module docs)
  if(TARGET plinka_lv2)
    list(APPEND CPACK_COMPONENTS_ALL lv2)
  endif()
  if(TARGET plinka-render)
    list(APPEND CPACK_COMPONENTS_ALL renderer manual)
  endif()
  if(TARGET plinka-validate)
    list(APPEND CPACK_COMPONENTS_ALL validator)
  endif()
endif()

set(CPACK_PACKAGE_NAME plinka)
set(CPACK_PACKAGE_VENDOR "The Plinka developers")
set(CPACK_PACKAGE_CONTACT "The Plinka developers <plinka@users.noreply.example>")
if(TARGET plinka_lv2)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VST 2.4 and LV2 instrument of sixteen plucked strings")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VST 2.4 instrument of sixteen plucked strings")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME plinka-${PROJECT_VERSION}-${plinka_platform})
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_STRIP_FILES ON)
# A package never installs outside its own tree (the `user` preset's ~/.vst).
set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON)

set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The Debian package. Its dependencies come from the binaries through
# dpkg-shlibdeps (dpkg-dev); without that tool the build makes the other
# packages only, and says so.
if(NOT WIN32 AND CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING)
  find_program(PLINKA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(PLINKA_GZIP gzip)
  if(PLINKA_DPKG_SHLIBDEPS AND PLINKA_GZIP AND TARGET plinka-render)
    include(${CMAKE_CURRENT_LIST_DIR}/debian/debian.cmake)
    list(APPEND CPACK_GENERATOR DEB)
  else()
    message(STATUS "No Debian package: it needs dpkg-shlibdeps (dpkg-dev), gzip and plinka-render")
  endif()
endif()
# Settings that differ between the generators of one run.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)

# `package_source` packs the tree without build folders or version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME plinka-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")

include(CPack)
