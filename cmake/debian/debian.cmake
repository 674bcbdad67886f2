# What the Debian package needs beyond the install rules: the copyright file
# in Debian's machine-readable format (made from LICENSE), the changelog, and
# the manual page compressed as Debian keeps them. They form the `debian`
# component, which only the package asks for.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE plinka_license)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/changelog)
if(NOT plinka_license MATCHES "^([^\n]*)\n\nCopyright \\(c\\) ([^\n]*)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: expected a title line, a \"Copyright (c)\" line and the terms")
endif()
set(plinka_license_terms "${CMAKE_MATCH_3}")
set(plinka_copyright "${CMAKE_MATCH_2}")
# The terms as a field's continuation lines: one space in front, "." for an
# empty line.
string(STRIP "${plinka_license_terms}" plinka_license_terms)
string(REGEX REPLACE "\n\n" "\n.\n" plinka_license_terms "${plinka_license_terms}")
string(REGEX REPLACE "\n" "\n " plinka_license_terms "${plinka_license_terms}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: plinka

Files: *
Copyright: ${plinka_copyright}
License: Expat
 ${plinka_license_terms}
")

# The changelog's newest entry names the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog plinka_changelog_top LIMIT_COUNT 1)
if(NOT plinka_changelog_top MATCHES "^plinka \\(${PROJECT_VERSION}\\) ")
  message(WARNING "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top: "
    "add one, or the Debian package describes an older release")
endif()

# gzip -n leaves out the name and time, so the package does not change
# from one build to the next.
set(plinka_debian_gz)
set(plinka_debian_pages plinka-render.1)
if(TARGET plinka-validate)
  list(APPEND plinka_debian_pages plinka-validate.1)
endif()
set(plinka_debian_sources "${CMAKE_CURRENT_LIST_DIR}/changelog|changelog.gz")
foreach(page IN LISTS plinka_debian_pages)
  list(APPEND plinka_debian_sources "${PROJECT_SOURCE_DIR}/docs/${page}|${page}.gz")
endforeach()
foreach(pair IN LISTS plinka_debian_sources)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/${name}
    COMMAND ${PLINKA_GZIP} -9 -n -c ${source} > ${PROJECT_BINARY_DIR}/debian/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND plinka_debian_gz ${PROJECT_BINARY_DIR}/debian/${name})
endforeach()
add_custom_target(plinka_debian_files ALL DEPENDS ${plinka_debian_gz})

install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${plinka_doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
list(TRANSFORM plinka_debian_pages APPEND .gz)
list(TRANSFORM plinka_debian_pages PREPEND ${PROJECT_BINARY_DIR}/debian/)
install(FILES ${plinka_debian_pages}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plinka is a VST 2.4 and LV2 instrument plug-in for Linux hosts: sixteen
plucked strings, one per MIDI channel, a fixed tone filter and a stereo
comb reverb. The VST 2.4 module is installed in /usr/lib/vst and the LV2
bundle, urn:plinka:plinka, in /usr/lib/lv2, where hosts look for them.
.
plinka-render plays a Standard MIDI File through Plinka, or any other
VST 2.4 or LV2 instrument, and writes the sound to an audio file.
plinka-validate checks any VST 2.4 module or LV2 plug-in the way careful
hosts use it.")
# The components the Debian package holds (cmake/cpack_generator.cmake).
set(CPACK_PLINKA_DEB_COMPONENTS module lv2 renderer docs debian)
if(TARGET plinka-validate)
  list(APPEND CPACK_PLINKA_DEB_COMPONENTS validator)
endif()
