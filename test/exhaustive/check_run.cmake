# Runs the verifier once and checks its exit status and output.
#   COMMAND   the program, after the cross-compiling emulator if any
#   ARGS      its arguments
#   STATUS    the expected exit status
#   LAST      a regular expression for the last line of standard output
#   CONTAINS  a regular expression that standard output must contain
#   STDERR    a regular expression for standard error (stripped), which must
#             then hold one line
# Lists arrive |-separated.  Without STDERR, standard error holds progress
# lines and is not checked.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${command} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(DEFINED LAST)
  string(REGEX MATCH "[^\n]*\n?$" last "${out}")
  string(STRIP "${last}" last)
  if(NOT last MATCHES "${LAST}")
    string(APPEND failures "last line '${last}' does not match '${LAST}'\n")
  endif()
endif()
if(DEFINED CONTAINS AND NOT out MATCHES "${CONTAINS}")
  string(APPEND failures "standard output has no match for '${CONTAINS}'\n")
endif()
if(DEFINED STDERR)
  string(STRIP "${err}" line)
  if(line MATCHES "\n" OR NOT line MATCHES "${STDERR}")
    string(APPEND failures "standard error is not one line matching '${STDERR}'\n")
  endif()
endif()

string(REPLACE ";" " " shown "${args}")
if(failures)
  message(NOTICE "${failures}standard output:\n${out}standard error:\n${err}")
  message(FATAL_ERROR "${shown}: unexpected result")
endif()
message(STATUS "${shown}:\n${out}")
