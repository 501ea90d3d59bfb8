# Checks what the built libraries show to users: the shared library exports
# __ieee754_scalbf alone and needs only the configured math libraries and
# libc, from which both libraries import rintf and the scaling function
# alone; the static library defines no other global symbol outside the
# implementation's reserved names; both carry the $Id$ string.
#   READELF SHARED STATIC EXPECT_IDENT (git, archive or unknown)
#   SCALING_SYMBOL: scalbnf, or _scalbnf where the routine binds to it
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

# The entries of a readelf symbol table listing whose binding, visibility
# and section index match BINDING, VISIBILITY and SECTION (regexes), as
# BINDING:NAME (NAME with its version suffix, if any).  Columns between the
# visibility and the section index, such as powerpc64le's "[<localentry>: 8]"
# or aarch64's "[VARIANT_PCS]", are skipped; sizes of 100000 bytes or more
# are printed in hexadecimal.
function(symbol_entries listing binding visibility section output)
  string(REPLACE "\n" ";" lines "${listing}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +(0x)?[0-9a-f]+ +[A-Z_0-9]+ +(${binding}) +(${visibility})( +\\[[^]]*\\])* +(${section}) +([^ ]+)")
      list(APPEND entries "${CMAKE_MATCH_2}:${CMAKE_MATCH_6}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  set(${output} "${entries}" PARENT_SCOPE)
endfunction()

# The names of the defined global or weak symbols visible at VISIBILITY.
function(defined_globals listing visibility output)
  symbol_entries("${listing}" "GLOBAL|WEAK|UNIQUE" "${visibility}" "[0-9]+|ABS|COM" entries)
  list(TRANSFORM entries REPLACE "^[A-Z]+:" "")
  list(REMOVE_DUPLICATES entries)
  set(${output} "${entries}" PARENT_SCOPE)
endfunction()

# The undefined symbols, as BINDING:NAME with any version suffix removed.
function(undefined_symbols listing output)
  symbol_entries("${listing}" "GLOBAL|WEAK" "[A-Z]+" "UND" entries)
  list(TRANSFORM entries REPLACE "@.*$" "")
  list(REMOVE_DUPLICATES entries)
  set(${output} "${entries}" PARENT_SCOPE)
endfunction()

readelf(dynsyms --dyn-syms "${SHARED}")
defined_globals("${dynsyms}" "DEFAULT|PROTECTED" exported)
if(NOT exported STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the shared library exports: ${exported}")
endif()

# Hidden globals of the static library still meet the user's symbols when
# linked; only the compiler's own helpers, in the reserved names (such as
# GCC's __x86.get_pc_thunk.bx on i686), may be among them.  So may weak
# copies of the standard library's inline functions (std::bit_cast, in an
# unoptimised build): the same in every object that uses them, and merged
# into one by the linker.
readelf(static_syms -s "${STATIC}")
defined_globals("${static_syms}" "DEFAULT|PROTECTED" static_globals)
symbol_entries("${static_syms}" "WEAK" "DEFAULT|HIDDEN" "[0-9]+" static_weak)
list(FILTER static_weak INCLUDE REGEX "^WEAK:_ZN?K?St")
list(TRANSFORM static_weak REPLACE "^WEAK:" "")
if(static_weak)
  list(REMOVE_ITEM static_globals ${static_weak})
endif()
if(NOT static_globals STREQUAL "__ieee754_scalbf")
  message(FATAL_ERROR "the static library defines: ${static_globals}")
endif()
defined_globals("${static_syms}" "HIDDEN|INTERNAL" static_hidden)
list(FILTER static_hidden EXCLUDE REGEX "^_[_A-Z]")
if(static_weak)
  list(REMOVE_ITEM static_hidden ${static_weak})
endif()
if(static_hidden)
  message(FATAL_ERROR "the static library defines hidden globals: ${static_hidden}")
endif()


# The routine calls rintf and the scaling function and nothing else: the same
# results and flags reached through a third routine (lrintf for the
# conversion, say) would still be a call that it may not make.  Beyond them,
# each kind of artefact may name only what its toolchain adds on its own:
#   shared library, weak only, from the C runtime's crtbeginS.o and crti.o:
#     __cxa_finalize   runs the library's atexit handlers when it is unloaded
#     __gmon_start__   starts gprof's profiling when a -pg program is linked
#     _ITM_registerTMCloneTable, _ITM_deregisterTMCloneTable
#                      announce transactional-memory clones to libitm
#   the static library's object, symbols the linker defines:
#     _GLOBAL_OFFSET_TABLE_   i686 position-independent code finds its GOT
#     .TOC.                   PowerPC 64-bit code computes its TOC pointer
#     _gp_disp                MIPS o32 position-independent code sets up $gp
set(routine_imports rintf "${SCALING_SYMBOL}")
set(shared_housekeeping
  WEAK:__cxa_finalize WEAK:__gmon_start__
  WEAK:_ITM_registerTMCloneTable WEAK:_ITM_deregisterTMCloneTable)
set(static_housekeeping
  GLOBAL:_GLOBAL_OFFSET_TABLE_ GLOBAL:.TOC. GLOBAL:_gp_disp)
foreach(kind shared static)
  if(kind STREQUAL "shared")
    undefined_symbols("${dynsyms}" undefined)
  else()
    undefined_symbols("${static_syms}" undefined)
  endif()
  list(REMOVE_ITEM undefined ${${kind}_housekeeping})
  set(imports "")
  foreach(symbol IN LISTS undefined)
    string(REGEX REPLACE "^[A-Z]+:" "" name "${symbol}")
    list(APPEND imports "${name}")
  endforeach()
  set(unexpected ${undefined})
  list(FILTER unexpected EXCLUDE REGEX "^GLOBAL:(rintf|${SCALING_SYMBOL})$")
  set(missing ${routine_imports})
  list(REMOVE_ITEM missing ${imports})
  if(unexpected)
    message(FATAL_ERROR "the ${kind} library imports ${unexpected} beyond the routine's "
      "${routine_imports} and the toolchain's ${${kind}_housekeeping}")
  endif()
  if(missing)
    message(FATAL_ERROR "the ${kind} library does not import ${missing}: "
      "the routine's calls are no longer calls of the math library")
  endif()
endforeach()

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
