# What `cmake --install` puts where, in the GNU install directories that the
# peers' packages use, one component per kind of file so that packages (and
# projects that include this one) pick what they want:
#
#   module    <prefix>/lib/vst/plinka.so            stripped
#   lv2       <prefix>/lib/lv2/plinka.lv2/          plinka.so stripped, and its Turtle
#   renderer  <prefix>/bin/plinka-render            stripped
#   validator <prefix>/bin/plinka-validate          stripped (Linux)
#   manual    <prefix>/share/man/man1/plinka-render.1, plinka-validate.1
#   docs      <prefix>/share/doc/plinka/README.md, LICENSE, docs/*.png
#
# Linux hosts look for VST 2.4 modules in lib/vst under /usr and /usr/local
# and in ~/.vst, and for LV2 bundles in lib/lv2 and ~/.lv2, never in lib64 or
# the multiarch folder, so each plug-in folder is a setting of its own and not
# CMAKE_INSTALL_LIBDIR. They may be absolute: the `user` workflow preset sets
# them to ~/.vst and ~/.lv2. On Windows the module and the documents go flat
# into the prefix, as a plug-in folder wants them; there is no LV2 bundle.
include(GNUInstallDirs)

if(WIN32)
  set(plinka_vst_dir_default .)
  set(plinka_doc_dir .)
else()
  set(plinka_vst_dir_default lib/vst)
  set(plinka_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/plinka)
endif()
set(PLINKA_INSTALL_VSTDIR ${plinka_vst_dir_default} CACHE STRING
  "Folder for plinka.so: relative to the install prefix, or absolute (such as $HOME/.vst)")
set(PLINKA_INSTALL_LV2DIR lib/lv2 CACHE STRING
  "Folder for the bundle plinka.lv2: relative to the install prefix, or absolute (such as $HOME/.lv2)")

include(${CMAKE_CURRENT_LIST_DIR}/install_stripped.cmake)

if(TARGET plinka)
  plinka_install_stripped(plinka ${PLINKA_INSTALL_VSTDIR} module)
endif()
if(TARGET plinka_lv2)
  # The Turtle is written at build time: whatever .ttl files the bundle holds
  # then are the ones its plug-in wants.
  get_target_property(plinka_lv2_bundle plinka_lv2 PLINKA_LV2_BUNDLE)
  plinka_install_stripped(plinka_lv2 ${PLINKA_INSTALL_LV2DIR}/plinka.lv2 lv2)
  install(DIRECTORY ${plinka_lv2_bundle}/ DESTINATION ${PLINKA_INSTALL_LV2DIR}/plinka.lv2 COMPONENT lv2
    FILES_MATCHING PATTERN "*.ttl")
endif()
if(TARGET plinka-render)
  plinka_install_stripped(plinka-render ${CMAKE_INSTALL_BINDIR} renderer)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/plinka-render.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
endif()
if(TARGET plinka-validate)
  # Also in the development component (cmake/framework_package.cmake); this
  # one is for the packages users install.
  plinka_install_stripped(plinka-validate ${CMAKE_INSTALL_BINDIR} validator)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/plinka-validate.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${plinka_doc_dir} COMPONENT docs)
if(NOT WIN32)
  # The README's pictures, where its links look for them.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/demo.png ${PROJECT_SOURCE_DIR}/docs/pitch.png ${PROJECT_SOURCE_DIR}/docs/web.png
    DESTINATION ${plinka_doc_dir}/docs COMPONENT docs)
endif()
