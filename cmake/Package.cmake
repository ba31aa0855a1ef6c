# The Debian packages: `cpack` in a build folder writes one package of each
# component (cmake/InstallDirs.cmake): kelvane-seg_VERSION-1_amd64.deb,
# kelvane_VERSION-1_amd64.deb (with the window) and
# python3-kelvane_VERSION-1_amd64.deb (with the Python module). Included
# after Install.cmake, whose install rules are what it packs.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put that one line before
# every package's description; each description below starts with its own.
set(CPACK_PACKAGE_CONTACT "Kelvane maintainers <kelvane@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KELVANE_SEG_COMPONENT})
if(TARGET kelvane)
  list(APPEND CPACK_COMPONENTS_ALL ${KELVANE_WINDOW_COMPONENT})
endif()
if(TARGET kelvane_python)
  list(APPEND CPACK_COMPONENTS_ALL ${KELVANE_PYTHON_COMPONENT})
endif()

set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVANE_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "kelvane")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Every package's Depends holds the libraries its binaries link, found by
# dpkg-shlibdeps, and what is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_kelvane_about
  "Kelvane reads English texts as GBK or UTF-8 bytes, as typed on\n"
  "Chinese-language systems, turns full-width punctuation, letters and\n"
  "digits into ASCII and cuts every paragraph into sentences, leaving the\n"
  "abbreviations of an editable list alone.\n")

# kelvane-seg: the command line alone, for servers and cluster nodes. The
# cluster tools are scripts whose interpreters and services it suggests.
set(CPACK_DEBIAN_SEG_PACKAGE_NAME "kelvane-seg")
set(CPACK_DEBIAN_SEG_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_SEG_PACKAGE_SUGGESTS "python3, python3-distributed, slurm-client")
string(CONCAT CPACK_DEBIAN_SEG_DESCRIPTION
  "command-line sentence segmenter for English plain text\n"
  ${_kelvane_about}
  ".\n"
  "This package holds kelvane-seg, for scripts, pipelines and large corpora,\n"
  "the shipped abbreviation list, and kelvane-dask and kelvane-slurm, which\n"
  "run kelvane-seg across a Dask cluster or as a Slurm job array.")

# kelvane: the window, over kelvane-seg's shared data (the shipped list).
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME "kelvane")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION "text")
set(CPACK_COMPONENT_WINDOW_DEPENDS ${KELVANE_SEG_COMPONENT})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The window's layout is made for Tahoma's metrics (fonts-wine) and Arial's
# (fonts-liberation2); Qt falls back to DejaVu for what they lack, and to a
# CJK font for Chinese file names and the Chinese captions, which would
# otherwise show as boxes. Qt's own buttons and dialogs speak Chinese with
# qt6-translations-l10n.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "fonts-wine, fonts-liberation2")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS
    "fonts-dejavu-core, fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
  "sentence segmenter for English plain text - desktop window\n"
  ${_kelvane_about}
  ".\n"
  "This package holds the desktop window, kelvane, in which a folder of\n"
  "texts is segmented and the abbreviation list is edited with a preview,\n"
  "and the sample texts.")

# python3-kelvane: the engine as a Python module.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-kelvane")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${KELVANE_PYTHON_DEPENDS}")
# Segmenter() reads the shipped list, which kelvane-seg's package holds.
set(CPACK_COMPONENT_PYTHON_DEPENDS ${KELVANE_SEG_COMPONENT})
# kelvane.nltk is a tokenizer for NLTK, which works without it too.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-nltk")
# Bytecode compiled on installation and removed with the package.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/python3-kelvane/postinst
                                              ${PROJECT_SOURCE_DIR}/data/debian/python3-kelvane/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "sentence segmenter for English plain text - Python 3 module\n"
  ${_kelvane_about}
  ".\n"
  "This package holds the Python 3 module kelvane, which segments texts,\n"
  "files and streams of lines with the engine of kelvane-seg and gives the\n"
  "same sentences.")

include(CPack)
