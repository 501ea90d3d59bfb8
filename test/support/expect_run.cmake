# Checks of one run of a program, for CMake-script tests.  run_program()
# runs it; each expect_*() then adds what it finds wrong to the caller's
# failures; end_expectations() stops the test if any is there, showing them
# with the program's output.
#
#   run_program(COMMAND command...)
#       sets status, out and err in the caller: the exit status, standard
#       output and standard error
#   expect_status(EXPECTED)   the exit status is EXPECTED
#   expect_last_line(REGEX)   the last line of standard output that is not
#                             blank matches REGEX
#   expect_error_line(REGEX)  standard error is one line, which matches
#                             REGEX, and standard output is empty
#   expect_errors(REGEX)      standard error, without its last newline,
#                             matches REGEX
#   expect_output(REGEX)      standard output has a match for REGEX
#   expect_no_errors()        standard error is empty
#   end_expectations(WHAT)    FATAL_ERROR "WHAT: unexpected result" if any
#                             expectation failed
#   quote_regex(VARIABLE TEXT)
#       sets VARIABLE to a regular expression that matches TEXT literally
# A script may add failures of its own: one line each, appended to failures.

function(run_program)
  cmake_parse_arguments(arg "" "" "COMMAND" ${ARGN})
  execute_process(COMMAND ${arg_COMMAND}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_status expected)
  if(NOT status STREQUAL expected)
    set(failures "${failures}exit status ${status}, expected ${expected}\n" PARENT_SCOPE)
  endif()
endfunction()

function(expect_last_line regex)
  string(STRIP "${out}" last)
  string(REGEX REPLACE "^.*\n" "" last "${last}")
  if(NOT last MATCHES "${regex}")
    set(failures "${failures}last line '${last}' does not match '${regex}'\n" PARENT_SCOPE)
  endif()
endfunction()

function(expect_error_line regex)
  string(REGEX REPLACE "\n$" "" line "${err}")
  if(NOT err MATCHES "^[^\n]*\n$" OR NOT line MATCHES "${regex}")
    string(APPEND failures "standard error is not one line matching '${regex}'\n")
  endif()
  if(NOT out STREQUAL "")
    string(APPEND failures "standard output is not empty\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(expect_errors regex)
  string(REGEX REPLACE "\n$" "" text "${err}")
  if(NOT text MATCHES "${regex}")
    set(failures "${failures}standard error does not match '${regex}'\n" PARENT_SCOPE)
  endif()
endfunction()

function(expect_output regex)
  if(NOT out MATCHES "${regex}")
    set(failures "${failures}standard output has no match for '${regex}'\n" PARENT_SCOPE)
  endif()
endfunction()

function(expect_no_errors)
  if(NOT err STREQUAL "")
    set(failures "${failures}standard error is not empty\n" PARENT_SCOPE)
  endif()
endfunction()

function(end_expectations what)
  if(failures)
    message(NOTICE "${failures}standard output:\n${out}standard error:\n${err}")
    message(FATAL_ERROR "${what}: unexpected result")
  endif()
endfunction()

function(quote_regex variable text)
  string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" quoted "${text}")
  set(${variable} "${quoted}" PARENT_SCOPE)
endfunction()
