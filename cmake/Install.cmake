# Where `cmake --install` puts Kelvane. Included at the end of the top-level
# CMakeLists.txt, once the targets exist.
#
#   bin/kelvane                  launcher: runs the window in the user's folder
#   bin/kelvane-seg              command-line segmenter
#   lib/kelvane/kelvane          the window program itself
#   share/kelvane/abbrev.ini     shipped abbreviation list (seeds the user's copy)
#   share/kelvane/samples/       sample texts
#   share/applications/, share/icons/hicolor/, share/man/man1/, share/doc/kelvane/
#   share/metainfo/              AppStream metadata for software centres
#   share/bash-completion/completions/kelvane-seg
#   share/lintian/overrides/kelvane
include(GNUInstallDirs)

# A stripping install (cpack, install/strip) strips only the symbols; Debian
# also drops the compilers' .comment and .note sections, as dh_strip does.
function(kelvane_strip_notes installed)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

# Private to the package, so not on PATH; the launcher finds it relative to itself.
set(KELVANE_INSTALL_LIBEXECDIR "lib/kelvane")
set(KELVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/kelvane")

install(TARGETS kelvane-seg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
kelvane_strip_notes(${CMAKE_INSTALL_BINDIR}/kelvane-seg)

install(FILES ${PROJECT_SOURCE_DIR}/data/abbrev.ini DESTINATION ${KELVANE_INSTALL_DATADIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${KELVANE_INSTALL_DATADIR}/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelvane)
install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane-seg.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvane-seg)

# The changelog takes its version from the project's, and AppStream's release
# entry both the version and the date of the changelog's newest entry.
set(KELVANE_DEB_RELEASE 1)  # Package.cmake's CPACK_DEBIAN_PACKAGE_RELEASE
set(KELVANE_DEB_VERSION "${PROJECT_VERSION}-${KELVANE_DEB_RELEASE}")
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog.in _kelvane_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _kelvane_trailer MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "data/debian/changelog.in: no date in the newest entry's trailer")
endif()
set(_kelvane_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _kelvane_months "${CMAKE_MATCH_2}" _kelvane_month)
set(_kelvane_month_numbers 01 02 03 04 05 06 07 08 09 10 11 12)
list(GET _kelvane_month_numbers ${_kelvane_month} _kelvane_month)
set(KELVANE_RELEASE_DATE "${CMAKE_MATCH_3}-${_kelvane_month}-${CMAKE_MATCH_1}")
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog.Debian
               @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/changelog.Debian > ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(kelvane_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man pages' headers take the version and the changelog's date. Debian
# wants them compressed; -n keeps the bytes independent of the build time.
set(_kelvane_man_pages kelvane-seg.1)
if(TARGET kelvane)
  list(APPEND _kelvane_man_pages kelvane.1)
endif()
set(_kelvane_man_gz)
foreach(page IN LISTS _kelvane_man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/data/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/man/${page} > ${gz}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND _kelvane_man_gz ${gz})
endforeach()
add_custom_target(kelvane_man ALL DEPENDS ${_kelvane_man_gz})
install(FILES ${_kelvane_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET kelvane)
  install(TARGETS kelvane RUNTIME DESTINATION ${KELVANE_INSTALL_LIBEXECDIR})
  kelvane_strip_notes(${KELVANE_INSTALL_LIBEXECDIR}/kelvane)
  configure_file(${PROJECT_SOURCE_DIR}/data/kelvane.sh.in ${PROJECT_BINARY_DIR}/kelvane-launcher
                 @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/kelvane-launcher DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME kelvane)
  install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PROJECT_SOURCE_DIR}/data/org.kelvane.Kelvane.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/org.kelvane.Kelvane.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/org.kelvane.Kelvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/kelvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()
