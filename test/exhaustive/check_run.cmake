# Runs the verifier once and checks its exit status and output.
#   COMMAND   the program, after the cross-compiling emulator if any
#   ARGS      its arguments
#   STATUS    the expected exit status
#   LAST      a regular expression for the last line of standard output
#   CONTAINS  a regular expression that standard output must contain
#   STDERR    a regular expression for standard error (without its last
#             newline), which is one line unless SEVERAL_LINES
#   QUIET     standard output must be empty
#   CHECKS    standard output has mismatch lines of calls, and each names
#             exactly these checks, as the verifier lists them ("missing
#             invalid", "rintf calls, scalbnf before rintf")
#   DIRECTION each mismatch line of a call is of this rounding direction
#   RAISED    with CHECKS: each mismatch line is of a call made with flags
#             raised before it (ON), or of one made with none (OFF)
#   NAMED     texts that standard error must hold, each as it stands and as
#             often as it is listed: the shards, files or arguments that a
#             refusal names
# Lists arrive |-separated.  Without STDERR, standard error holds progress
# lines and is not checked.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" args "${ARGS}")
run_program(COMMAND ${command} ${args})
set(failures "")
expect_status(${STATUS})
if(DEFINED LAST)
  expect_last_line("${LAST}")
endif()
if(DEFINED CONTAINS)
  expect_output("${CONTAINS}")
endif()
if(DEFINED STDERR)
  if(NOT SEVERAL_LINES)
    expect_errors("^[^\n]*$")
  endif()
  expect_errors("${STDERR}")
endif()
if(DEFINED CHECKS OR DEFINED DIRECTION)
  # The verifier's output has no semicolons: one list item a mismatch line,
  # taken before the output becomes a list, where a shard's "calls [first,
  # end)" would open a bracket that no line closes.
  string(REGEX MATCHALL "(^|\n)mismatch: [^\n]*" lines "${out}")
  list(TRANSFORM lines STRIP)
  if(NOT lines)
    string(APPEND failures "no mismatch line\n")
  endif()
  set(mismatch_form "^mismatch: x=0x[0-9a-f]+ \\([^)]*\\) fn=0x[0-9a-f]+ \\([^)]*\\) ([a-z]+)")
  string(APPEND mismatch_form "(, called with \\[[a-z ]*\\] raised and errno -?[0-9]+)?: ([^:]+): ")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${mismatch_form}")
      string(APPEND failures "a mismatch line of another form: ${line}\n")
    elseif(DEFINED CHECKS AND NOT CMAKE_MATCH_3 STREQUAL CHECKS)
      string(APPEND failures "a mismatch line names '${CMAKE_MATCH_3}', not '${CHECKS}'\n")
    elseif(DEFINED DIRECTION AND NOT CMAKE_MATCH_1 STREQUAL DIRECTION)
      string(APPEND failures "a mismatch line of rounding ${CMAKE_MATCH_1}, not ${DIRECTION}\n")
    elseif(DEFINED CHECKS AND RAISED AND "${CMAKE_MATCH_2}" STREQUAL "")
      string(APPEND failures "a mismatch line of a call made with no flag raised: ${line}\n")
    elseif(DEFINED CHECKS AND NOT RAISED AND NOT "${CMAKE_MATCH_2}" STREQUAL "")
      string(APPEND failures "a mismatch line of a call made with flags raised: ${line}\n")
    endif()
  endforeach()
endif()
string(REPLACE "|" ";" named "${NAMED}")
set(distinct ${named})
list(REMOVE_DUPLICATES distinct)
foreach(text IN LISTS distinct)
  set(times 0)
  foreach(item IN LISTS named)
    if(item STREQUAL text)
      math(EXPR times "${times} + 1")
    endif()
  endforeach()
  # Occurrences, counted by cutting them out one at a time.
  set(rest "${err}")
  set(found 0)
  string(FIND "${rest}" "${text}" at)
  while(NOT at EQUAL -1)
    math(EXPR found "${found} + 1")
    string(LENGTH "${text}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(FIND "${rest}" "${text}" at)
  endwhile()
  if(found LESS times)
    string(APPEND failures "standard error names '${text}' ${found} times, not ${times}\n")
  endif()
endforeach()
if(QUIET AND NOT out STREQUAL "")
  string(APPEND failures "standard output is not empty\n")
endif()
string(REPLACE ";" " " shown "${args}")
end_expectations("${shown}")
message(STATUS "${shown}:\n${out}")
