# Where Kelvane's files go and in which package, set before the subfolders
# so that every folder installs into the same places. cmake/Install.cmake
# holds the rules; cmake/Package.cmake makes one Debian package of each
# component:
#
#   component  package          what
#   seg        kelvane-seg      kelvane-seg, the cluster tools, the shipped list
#   window     kelvane          the window, its desktop files, the samples, the web page
#   python     python3-kelvane  the Python module
include(GNUInstallDirs)

set(KELVANE_SEG_COMPONENT seg)
set(KELVANE_WINDOW_COMPONENT window)
set(KELVANE_PYTHON_COMPONENT python)

# Private to the package, so not on PATH; the launcher finds it relative to itself.
set(KELVANE_INSTALL_LIBEXECDIR "lib/kelvane")
set(KELVANE_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/kelvane")
# The web page's files, in the window's package:
#   install(DIRECTORY ... DESTINATION ${KELVANE_INSTALL_WEBDIR}
#           COMPONENT ${KELVANE_WINDOW_COMPONENT})
set(KELVANE_INSTALL_WEBDIR "${KELVANE_INSTALL_DATADIR}/web")
# Debian's own Python modules' folder, which every python3 version reads.
set(KELVANE_INSTALL_PYTHONDIR "lib/python3/dist-packages")

# A stripping install (cpack, install/strip) strips only the symbols; Debian
# also drops the compilers' .comment and .note sections, as dh_strip does.
function(kelvane_strip_notes installed component)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
