# Checks what the built libraries show to users: the shared library exports
# __ieee754_scalbf alone and needs only libm and libc; the static library
# defines no other global symbol; both carry the $Id$ string.
#   READELF SHARED STATIC EXPECT_REVISION
cmake_minimum_required(VERSION 3.25)

function(readelf output)
  execute_process(COMMAND "${READELF}" -W ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# Defined global or weak symbols of a readelf symbol table listing.
function(defined_globals listing output)
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +[A-Z]+ +([0-9]+|ABS|COM) +([^ ]+)")
      list(APPEND names "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

readelf(dynsyms --dyn-syms "${SHARED}")
defined_globals("${dynsyms}" exported)
if(NOT exported STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the shared library exports: ${exported}")
endif()

readelf(static_syms -s "${STATIC}")
defined_globals("${static_syms}" static_globals)
if(NOT static_globals STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the static library defines: ${static_globals}")
endif()

readelf(dynamic -d "${SHARED}")
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed_entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS needed_entries)
  string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
  list(APPEND needed "${library}")
endforeach()
if(NOT "libm.so.6" IN_LIST needed)
  message(FATAL_ERROR "the shared library does not need libm: ${needed}")
endif()
list(REMOVE_ITEM needed libm.so.6 libc.so.6)
if(needed)
  message(FATAL_ERROR "the shared library needs more than libm and libc: ${needed}")
endif()

if(EXPECT_REVISION)
  # file, revision count, hash, date, committer
  set(ident_pattern "\\$Id: e_scalbf\\.cpp [0-9]+ [0-9a-f]+( \\(modified\\))? [0-9]+-[0-9]+-[0-9]+T[^ ]+ [^$]+ \\$")
else()
  set(ident_pattern "\\$Id: e_scalbf\\.cpp unversioned[^$]* \\$")
endif()
foreach(library "${SHARED}" "${STATIC}")
  file(STRINGS "${library}" ident REGEX "${ident_pattern}")
  if(NOT ident)
    message(FATAL_ERROR "no $Id string matching '${ident_pattern}' in ${library}")
  endif()
  message(STATUS "${library}: ${ident}")
endforeach()
