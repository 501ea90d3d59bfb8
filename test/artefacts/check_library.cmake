# Checks what the built libraries show to users: the shared library exports
# __ieee754_scalbf alone and needs only the configured math libraries and
# libc; the static library defines no other global symbol outside the
# implementation's reserved names; both carry the $Id$ string.
#   READELF SHARED STATIC EXPECT_IDENT (git, archive or unknown)
#   MATH_LIBRARIES (|-separated): the libraries the routine links, as names
#   (m) or paths
cmake_minimum_required(VERSION 3.25)

function(readelf output)
  execute_process(COMMAND "${READELF}" -W ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} failed: ${err}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# Symbols of a readelf symbol table listing that are defined, global or weak,
# and visible at VISIBILITY (a regex, e.g. "DEFAULT|PROTECTED").  Columns
# between the visibility and the section index, such as powerpc64le's
# "[<localentry>: 8]" or aarch64's "[VARIANT_PCS]", are skipped; sizes of
# 100000 bytes or more are printed in hexadecimal.
function(defined_globals listing visibility output)
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +(0x)?[0-9a-f]+ +[A-Z_0-9]+ +(GLOBAL|WEAK|UNIQUE) +(${visibility})( +\\[[^]]*\\])* +([0-9]+|ABS|COM) +([^ ]+)")
      list(APPEND names "${CMAKE_MATCH_6}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

readelf(dynsyms --dyn-syms "${SHARED}")
defined_globals("${dynsyms}" "DEFAULT|PROTECTED" exported)
if(NOT exported STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the shared library exports: ${exported}")
endif()

# Hidden globals of the static library still meet the user's symbols when
# linked; only the compiler's own helpers, in the reserved names (such as
# GCC's __x86.get_pc_thunk.bx on i686), may be among them.
readelf(static_syms -s "${STATIC}")
defined_globals("${static_syms}" "DEFAULT|PROTECTED" static_globals)
if(NOT static_globals STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the static library defines: ${static_globals}")
endif()
defined_globals("${static_syms}" "HIDDEN|INTERNAL" static_hidden)
list(FILTER static_hidden EXCLUDE REGEX "^_[_A-Z]")
if(static_hidden)
  message(FATAL_ERROR "the static library defines hidden globals: ${static_hidden}")
endif()

# The NEEDED entry a configured library gives: a path's soname (or file
# name), a name's lib<name>.so with any version.
string(REPLACE "|" ";" math_libraries "${MATH_LIBRARIES}")
set(expected_needed "^libc\\.so\\.[0-9]+$")
set(math_needed "")
foreach(library IN LISTS math_libraries)
  if(IS_ABSOLUTE "${library}")
    readelf(library_dynamic -d "${library}")
    if(library_dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
      set(soname "${CMAKE_MATCH_1}")
    else()
      get_filename_component(soname "${library}" NAME)
    endif()
    string(REPLACE "." "\\." soname "${soname}")
    string(REPLACE "+" "\\+" soname "${soname}")
    list(APPEND math_needed "^${soname}$")
  else()
    list(APPEND math_needed "^lib${library}\\.so(\\.[0-9]+)*$")
  endif()
endforeach()

readelf(dynamic -d "${SHARED}")
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed_entries "${dynamic}")
set(needs_math OFF)
foreach(entry IN LISTS needed_entries)
  string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
  set(known OFF)
  foreach(pattern IN LISTS math_needed)
    if(library MATCHES "${pattern}")
      set(known ON)
      set(needs_math ON)
    endif()
  endforeach()
  if(NOT known AND NOT library MATCHES "${expected_needed}")
    message(FATAL_ERROR "the shared library needs ${library}, "
                        "beyond libc and the math libraries ${math_libraries}")
  endif()
endforeach()
if(NOT needs_math)
  message(FATAL_ERROR "the shared library needs none of the math libraries "
                      "${math_libraries}: ${needed_entries}")
endif()

if(EXPECT_IDENT STREQUAL "git")
  # file, revision count, hash, date, committer
  set(ident_pattern "\\$Id: e_scalbf\\.cpp [0-9]+ [0-9a-f]+( \\(modified\\))? [0-9]+-[0-9]+-[0-9]+T[^ ]+ [^$]+ \\$")
elseif(EXPECT_IDENT STREQUAL "archive")
  # file, the archived commit's hash, date, committer
  set(ident_pattern "\\$Id: e_scalbf\\.cpp archive [0-9a-f]+ [0-9]+-[0-9]+-[0-9]+T[^ ]+ [^$]+ \\$")
elseif(EXPECT_IDENT STREQUAL "unknown")
  set(ident_pattern "\\$Id: e_scalbf\\.cpp unknown revision: [^$]* \\$")
else()
  message(FATAL_ERROR "EXPECT_IDENT is '${EXPECT_IDENT}', not git, archive or unknown")
endif()
foreach(library "${SHARED}" "${STATIC}")
  file(STRINGS "${library}" ident REGEX "${ident_pattern}")
  if(NOT ident)
    message(FATAL_ERROR "no $Id string matching '${ident_pattern}' in ${library}")
  endif()
  message(STATUS "${library}: ${ident}")
endforeach()
