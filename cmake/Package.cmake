# The Debian package: `cpack` in a build folder writes kelvane_VERSION-1_amd64.deb.
# Included after Install.cmake, whose install rules are what it packs.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut English plain-text files into one sentence per line")
set(CPACK_PACKAGE_CONTACT "Kelvane maintainers <kelvane@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVANE_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kelvane reads English texts as GBK or UTF-8 bytes, as typed on\n"
  "Chinese-language systems, turns full-width punctuation, letters and\n"
  "digits into ASCII and cuts every paragraph into sentences, leaving the\n"
  "abbreviations of an editable list alone. It has a desktop window\n"
  "(kelvane) and a command-line segmenter for scripts and pipelines\n"
  "(kelvane-seg).")
# The libraries the binaries link (Qt, RE2, the C++ runtime), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET kelvane)
  # Qt draws no text without a font.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
  # The window's layout is made for Tahoma's metrics (fonts-wine) and
  # Arial's (fonts-liberation2); merged with what shlibdeps finds.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, fonts-liberation2")
endif()

include(CPack)
