# RE2 for the page's filter: Debian's source of the RE2 the window links
# (scripts/deps.sh web unpacks it into build/deps/re2), compiled here with
# its tables made from Debian's Unicode data, as Debian's own build makes
# them, so that the page's filter is the window's.
set(KELVANE_RE2_SOURCE ${PROJECT_SOURCE_DIR}/build/deps/re2
    CACHE PATH "RE2's source, as scripts/deps.sh web unpacks it")
if(NOT EXISTS ${KELVANE_RE2_SOURCE}/re2/re2.h)
  message(FATAL_ERROR "RE2's source is missing in ${KELVANE_RE2_SOURCE}: run scripts/deps.sh web")
endif()

set(_re2 ${KELVANE_RE2_SOURCE})
set(_tables ${CMAKE_CURRENT_BINARY_DIR}/re2-tables/re2)
find_program(KELVANE_PERL perl REQUIRED)
add_custom_command(
  OUTPUT ${_tables}/perl_groups.cc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tables}
  COMMAND sh -c "\"$0\" \"$1\" > \"$2\"" ${KELVANE_PERL} ${_re2}/re2/make_perl_groups.pl
          ${_tables}/perl_groups.cc
  DEPENDS ${_re2}/re2/make_perl_groups.pl
  VERBATIM)
foreach(table casefold groups)
  add_custom_command(
    OUTPUT ${_tables}/unicode_${table}.cc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tables}
    COMMAND sh -c "cd \"$0\" && /usr/bin/python3 -B make_unicode_${table}.py > \"$1\""
            ${_re2}/re2 ${_tables}/unicode_${table}.cc
    DEPENDS ${_re2}/re2/make_unicode_${table}.py ${_re2}/re2/unicode.py
    VERBATIM)
endforeach()

set(_sources bitstate compile dfa filtered_re2 mimics_pcre nfa onepass parse prefilter
             prefilter_tree prog re2 regexp set simplify stringpiece tostring)
list(TRANSFORM _sources PREPEND ${_re2}/re2/)
list(TRANSFORM _sources APPEND .cc)
add_library(kelvane_re2 STATIC ${_sources} ${_re2}/util/rune.cc ${_re2}/util/strutil.cc
            ${_tables}/perl_groups.cc ${_tables}/unicode_casefold.cc ${_tables}/unicode_groups.cc)
target_include_directories(kelvane_re2 SYSTEM PUBLIC ${_re2})
# RE2's own code, not ours: its warnings are not ours to mend.
target_compile_options(kelvane_re2 PRIVATE -w -O2)
set(KELVANE_RE2_TARGET kelvane_re2)
