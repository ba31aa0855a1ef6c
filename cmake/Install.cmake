# Where `cmake --install` puts Kelvane. Included at the end of the top-level
# CMakeLists.txt, once the targets exist.
#
#   bin/kelvane                  launcher: runs the window in the user's folder
#   bin/kelvane-seg              command-line segmenter
#   lib/kelvane/kelvane          the window program itself
#   share/kelvane/abbrev.ini     shipped abbreviation list (seeds the user's copy)
#   share/kelvane/samples/       sample texts
#   share/applications/, share/icons/hicolor/, share/man/man1/, share/doc/kelvane/
include(GNUInstallDirs)

# Private to the package, so not on PATH; the launcher finds it relative to itself.
set(KELVANE_INSTALL_LIBEXECDIR "lib/kelvane")
set(KELVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/kelvane")

install(TARGETS kelvane-seg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/abbrev.ini DESTINATION ${KELVANE_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${KELVANE_INSTALL_DATADIR}/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants man pages compressed; -n keeps the bytes independent of the build time.
set(_kelvane_man_pages kelvane-seg.1)
if(TARGET kelvane)
  list(APPEND _kelvane_man_pages kelvane.1)
endif()
set(_kelvane_man_gz)
foreach(page IN LISTS _kelvane_man_pages)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/data/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${page}
    VERBATIM)
  list(APPEND _kelvane_man_gz ${gz})
endforeach()
add_custom_target(kelvane_man ALL DEPENDS ${_kelvane_man_gz})
install(FILES ${_kelvane_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET kelvane)
  install(TARGETS kelvane RUNTIME DESTINATION ${KELVANE_INSTALL_LIBEXECDIR})
  configure_file(${PROJECT_SOURCE_DIR}/data/kelvane.sh.in ${PROJECT_BINARY_DIR}/kelvane-launcher
                 @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/kelvane-launcher DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME kelvane)
  install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/kelvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()
