# Runs the verifier once and checks its exit status and output.
#   COMMAND   the program, after the cross-compiling emulator if any
#   ARGS      its arguments
#   STATUS    the expected exit status
#   LAST      a regular expression for the last line of standard output
#   CONTAINS  a regular expression that standard output must contain
#   STDERR    a regular expression for standard error (without its last
#             newline), which is one line unless SEVERAL_LINES
#   QUIET     standard output must be empty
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
