# What `cmake --install` puts where, and in which component (one Debian
# package each, see cmake/InstallDirs.cmake). Included at the end of the
# top-level CMakeLists.txt, once the targets exist.
#
# kelvane-seg (component seg):
#   bin/kelvane-seg              command-line segmenter
#   bin/kelvane-dask             kelvane-seg across a Dask cluster
#   bin/kelvane-slurm            kelvane-seg as a Slurm job array
#   share/kelvane/abbrev.ini     shipped abbreviation list (seeds the window's copy)
#   share/man/man1/kelvane-seg.1.gz, kelvane-dask.1.gz, kelvane-slurm.1.gz
#   share/bash-completion/completions/kelvane-seg
# kelvane (component window):
#   bin/kelvane                  launcher: runs the window in the user's folder
#   lib/kelvane/kelvane          the window program itself
#   share/kelvane/samples/       sample texts
#   share/kelvane/web/           the web page (installed by web/)
#   share/applications/, share/icons/hicolor/, share/metainfo/, share/man/man1/kelvane.1.gz
# python3-kelvane (component python, installed by python/):
#   lib/python3/dist-packages/kelvane/
# Every package: share/doc/PACKAGE/ (copyright, changelog), share/lintian/overrides/PACKAGE.

# The changelog takes its version from the project's, and AppStream's release
# entry and the man pages' headers both the version and the date of the
# changelog's newest entry.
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

# Every Debian package carries the copyright file and the changelog in its
# own doc folder, and its lintian overrides (with their reasons) from
# data/debian/PACKAGE.lintian-overrides.
# Overrides for files a build may leave out come from further files, named
# after the package: `kelvane_package_files(window kelvane web)` adds
# data/debian/kelvane-web.lintian-overrides, since an override without its
# file is itself a warning.
function(kelvane_package_files component package)
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  set(overrides ${PROJECT_BINARY_DIR}/lintian/${package})
  file(READ ${PROJECT_SOURCE_DIR}/data/debian/${package}.lintian-overrides text)
  foreach(part IN LISTS ARGN)
    set(file ${PROJECT_SOURCE_DIR}/data/debian/${package}-${part}.lintian-overrides)
    file(READ ${file} more)
    string(APPEND text "${more}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/data/debian/${package}.lintian-overrides)
  file(CONFIGURE OUTPUT ${overrides} CONTENT "${text}" @ONLY)
  install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          COMPONENT ${component})
endfunction()

# The man pages' headers take the version and the changelog's date. Debian
# wants them compressed; -n keeps the bytes independent of the build time.
set(_kelvane_man_gz)
function(kelvane_man_page page component)
  configure_file(${PROJECT_SOURCE_DIR}/data/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/man/${page} > ${gz}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}
    VERBATIM)
  set(_kelvane_man_gz ${_kelvane_man_gz} ${gz} PARENT_SCOPE)
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# kelvane-seg
set(_seg ${KELVANE_SEG_COMPONENT})
install(TARGETS kelvane-seg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${_seg})
kelvane_strip_notes(${CMAKE_INSTALL_BINDIR}/kelvane-seg ${_seg})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/kelvane-dask DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT ${_seg})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/kelvane-slurm.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME kelvane-slurm COMPONENT ${_seg})
install(FILES ${PROJECT_SOURCE_DIR}/data/abbrev.ini DESTINATION ${KELVANE_INSTALL_DATADIR}
        COMPONENT ${_seg})
install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane-seg.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kelvane-seg
        COMPONENT ${_seg})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvane-seg
        COMPONENT ${_seg})
# The manual's pages, where the README's links lead.
file(GLOB _manual ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_manual} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvane-seg/docs COMPONENT ${_seg})
kelvane_package_files(${_seg} kelvane-seg)
kelvane_man_page(kelvane-seg.1 ${_seg})
kelvane_man_page(kelvane-dask.1 ${_seg})
kelvane_man_page(kelvane-slurm.1 ${_seg})

# kelvane
if(TARGET kelvane)
  set(_window ${KELVANE_WINDOW_COMPONENT})
  install(TARGETS kelvane RUNTIME DESTINATION ${KELVANE_INSTALL_LIBEXECDIR} COMPONENT ${_window})
  kelvane_strip_notes(${KELVANE_INSTALL_LIBEXECDIR}/kelvane ${_window})
  configure_file(${PROJECT_SOURCE_DIR}/data/kelvane.sh.in ${PROJECT_BINARY_DIR}/kelvane-launcher
                 @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/kelvane-launcher DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME kelvane COMPONENT ${_window})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/ DESTINATION ${KELVANE_INSTALL_DATADIR}/samples
          COMPONENT ${_window})
  install(FILES ${PROJECT_SOURCE_DIR}/data/kelvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${_window})
  configure_file(${PROJECT_SOURCE_DIR}/data/org.kelvane.Kelvane.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/org.kelvane.Kelvane.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/org.kelvane.Kelvane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${_window})
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/kelvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ${_window})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT ${_window})
  if(KELVANE_BUILD_WEB)
    kelvane_package_files(${_window} kelvane web)
  else()
    kelvane_package_files(${_window} kelvane)
  endif()
  kelvane_man_page(kelvane.1 ${_window})
endif()

# python3-kelvane: the module's own rules are in python/CMakeLists.txt.
if(TARGET kelvane_python)
  kelvane_package_files(${KELVANE_PYTHON_COMPONENT} python3-kelvane)
endif()

add_custom_target(kelvane_man ALL DEPENDS ${_kelvane_man_gz})
