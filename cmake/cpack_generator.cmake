# Read by cpack once for each generator, with CPACK_GENERATOR naming it.
# The Debian package lays the install tree under /usr and takes Debian's own
# documents (compressed manual page, copyright, changelog) in place of the
# plain manual page.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENTS_ALL ${CPACK_PLINKA_DEB_COMPONENTS})
endif()
