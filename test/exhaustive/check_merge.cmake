# Runs scalbf-exhaustive merge on records and checks its exit status and
# what it says.
#   COMMAND  the program, after the cross-compiling emulator if any
#   DIR      the folder of the records; RECORDS their names
#   STATUS   the expected exit status
#   LAST     a regular expression for the last line of standard output, or
#   REFUSED  one for standard error (standard output must then be empty)
# Lists arrive |-separated.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" records "${RECORDS}")
list(TRANSFORM records PREPEND "${DIR}/")
execute_process(COMMAND ${command} merge ${records}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(DEFINED LAST)
  string(STRIP "${out}" last)
  string(REGEX REPLACE "^.*\n" "" last "${last}")
  if(NOT last MATCHES "${LAST}")
    string(APPEND failures "last line '${last}' does not match '${LAST}'\n")
  endif()
endif()
if(DEFINED REFUSED)
  string(STRIP "${err}" line)
  if(NOT line MATCHES "${REFUSED}")
    string(APPEND failures "standard error does not match '${REFUSED}'\n")
  endif()
  if(NOT out STREQUAL "")
    string(APPEND failures "standard output not empty\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${failures}standard output:\n${out}standard error:\n${err}")
endif()
message(STATUS "${out}${err}")
