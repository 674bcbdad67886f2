# Binary packages for users: `cmake --build <build> --target package` writes
# plinka-<version>-<platform>.tar.gz (Linux) or .zip (Windows) into the build
# folder: one folder holding the module, README.md and LICENSE.
#
# Every install destination is relative, so the archive is relocatable even
# though `cmake --install` on Linux defaults to ~/.vst. The documents are a
# component of their own that only the packages ask for: installing into a
# plug-in folder puts the module there and nothing else.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION . COMPONENT docs EXCLUDE_FROM_ALL)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(plinka_platform windows-x64)
  else()
    set(plinka_platform windows-x86)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" plinka_platform)
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME plinka)
set(CPACK_PACKAGE_VENDOR "The Plinka developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plinka: a VST 2.4 instrument of sixteen plucked strings")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME plinka-${PROJECT_VERSION}-${plinka_platform})
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_STRIP_FILES ON)

# Only the module and the documents, whatever else the build can install.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL module docs)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

# `package_source` packs the tree without build folders or version control.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME plinka-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/")

include(CPack)
