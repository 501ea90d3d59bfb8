# Runs scalbf-exhaustive merge on records and checks its exit status and
# what it says.
#   COMMAND  the program, after the cross-compiling emulator if any
#   DIR      the folder of the records; RECORDS their names, and options
#   STATUS   the expected exit status
#   LAST     a regular expression for the last line of standard output, or
#   REFUSED  one for standard error (standard output must then be empty)
# Lists arrive |-separated.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" records "${RECORDS}")
list(TRANSFORM records PREPEND "${DIR}/" REGEX "^[^-]")  # options stay as they are
run_program(COMMAND ${command} merge ${records})
set(failures "")
expect_status(${STATUS})
if(DEFINED LAST)
  expect_last_line("${LAST}")
endif()
if(DEFINED REFUSED)
  expect_errors("${REFUSED}")
  if(NOT out STREQUAL "")
    string(APPEND failures "standard output is not empty\n")
  endif()
endif()
end_expectations("merge")
message(STATUS "${out}${err}")
