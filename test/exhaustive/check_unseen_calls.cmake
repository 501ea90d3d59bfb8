# A library whose calls of rintf and scalbnf the compiler may have expanded
# inline, as -ffast-math lets it on some targets: the verifier must run its
# result sweeps and its call sweep where the library imports both, and
# otherwise name each function that it does not import and the options that
# keep the calls, leave the call sweep's calls unchecked and count them so on
# the last line, and exit with 1 where a result failed and 3 where none did.
#   COMMAND  the verifier, after the cross-compiling emulator if any
#   NM       nm, which lists the functions the library imports
#   LIBRARY  the library
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")

execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}"
  OUTPUT_VARIABLE imports COMMAND_ERROR_IS_FATAL ANY)
set(unseen "")
if(NOT imports MATCHES "(^|\n)[ \t]*U rintf(@|\n)")
  list(APPEND unseen rintf)
endif()
if(NOT imports MATCHES "(^|\n)[ \t]*U _?scalbnf(@|\n)")
  list(APPEND unseen scalbnf)
endif()

set(args --library=${LIBRARY} --sweep=value,call --rounding=nearest --stride=1048573 --threads=2)
run_program(COMMAND ${command} ${args})
set(failures "")
expect_last_line("^[0-9]+ passed, [0-9]+ failed(, [1-9][0-9]* unchecked)?$")
string(REGEX MATCH "([0-9]+) failed(, [0-9]+ unchecked)?\n*$" failed "${out}")
set(results_failed OFF)
if(NOT CMAKE_MATCH_1 EQUAL 0)
  set(results_failed ON)
endif()
if(NOT unseen)
  if(out MATCHES "call sweep: not run" OR out MATCHES "unchecked" OR
     err MATCHES "call sweep is not run")
    string(APPEND failures "the call sweep is left out, but the library imports both\n")
  endif()
  if(results_failed)
    expect_status(1)
  else()
    expect_status(0)
  endif()
else()
  expect_output("\ncall sweep: not run[^\n]*\n[0-9]+ passed, [0-9]+ failed, [1-9][0-9]* unchecked\n*$")
  string(REGEX MATCH "scalbf-exhaustive: the call sweep is not run: [^\n]*" why "${err}")
  foreach(name IN LISTS unseen)
    if(NOT why MATCHES "calls no ([a-z]+ or )?${name}( or [a-z]+)? through the dynamic linker")
      string(APPEND failures "not said that the library calls no ${name}: '${why}'\n")
    endif()
  endforeach()
  foreach(option -fno-builtin-rintf -fno-builtin-scalbnf)
    if(NOT why MATCHES "${option}")
      string(APPEND failures "${option} not named: '${why}'\n")
    endif()
  endforeach()
  if(results_failed)
    expect_status(1)
  else()
    expect_status(3)
  endif()
endif()
string(REPLACE ";" " " shown "${args}")
end_expectations("${shown} (imports leave out: ${unseen})")
string(REPLACE ";" " and " unseen "${unseen}")
message(STATUS "the library does not import: ${unseen}\n${out}")
