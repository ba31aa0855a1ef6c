# RE2, for the window's filter and the testing library only: included by the
# folders that link it, so that a build of kelvane-seg alone does not need it.
if(NOT TARGET PkgConfig::RE2)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
endif()
