# What `cmake --install` puts where, in the GNU install directories that the
# peers' packages use, one component per kind of file so that packages (and
# projects that include this one) pick what they want:
#
#   module    <prefix>/lib/vst/plinka.so            stripped
#   lv2       <prefix>/lib/lv2/plinka.lv2/          plinka.so stripped, and its Turtle
#   renderer  <prefix>/bin/plinka-render            stripped
#   manual    <prefix>/share/man/man1/plinka-render.1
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

# install(TARGETS) strips only when asked (--strip); hosts and users never need
# the symbols or the compilers' version notes (.comment), so the installed copy
# is always stripped of both. The path is formed the way CMake's own install
# code forms it: DESTDIR before the full path.
function(plinka_install_stripped target destination component)
  install(TARGETS ${target}
    LIBRARY DESTINATION ${destination} COMPONENT ${component}
    RUNTIME DESTINATION ${destination} COMPONENT ${component})
  if(NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "
    set(plinka_file \"${destination}/$<TARGET_FILE_NAME:${target}>\")
    if(NOT IS_ABSOLUTE \"\${plinka_file}\")
      set(plinka_file \"\${CMAKE_INSTALL_PREFIX}/\${plinka_file}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
      \"\$ENV{DESTDIR}\${plinka_file}\"
      RESULT_VARIABLE plinka_strip_result)
    if(plinka_strip_result)
      message(FATAL_ERROR \"could not strip \$ENV{DESTDIR}\${plinka_file}\")
    endif()" COMPONENT ${component})
endfunction()

plinka_install_stripped(plinka ${PLINKA_INSTALL_VSTDIR} module)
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
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${plinka_doc_dir} COMPONENT docs)
if(NOT WIN32)
  # The README's pictures, where its links look for them.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/demo.png ${PROJECT_SOURCE_DIR}/docs/pitch.png
    DESTINATION ${plinka_doc_dir}/docs COMPONENT docs)
endif()
