# Runs the probe once and compares its standard output, standard error and
# exit status with the expected ones.
#   COMMAND      the probe, after the cross-compiling emulator if any
#   ARGS         its arguments
#   STDOUT       the expected standard output, one list item a line; or
#   STDOUT_FILE  a file holding it
#   REFUSES      the argument that a refused command line names: the exit
#                status must then be 2, standard output empty and standard
#                error one line from the probe that names it, quoted
#   LEGACY_NANS  true where a set quiet bit marks a signalling NaN
# Without REFUSES the exit status must be 0 and standard error empty.  Lists
# arrive |-separated.  In expected output a run of spaces matches any run of
# spaces, and {qnan} stands for the result, decimal and bits columns of any
# quiet NaN, whose sign and payload the hardware chooses.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" args "${ARGS}")
run_program(COMMAND ${command} ${args})
string(REPLACE ";" " " shown "${args}")
set(failures "")

if(DEFINED REFUSES)
  expect_status(2)
  quote_regex(named "'${REFUSES}'")
  expect_error_line("^scalbf-probe: .*${named}")
  end_expectations("scalbf-probe ${shown}")
  return()
endif()

expect_status(0)
expect_no_errors()
if(DEFINED STDOUT_FILE)
  file(READ "${STDOUT_FILE}" expected_out)
else()
  string(REPLACE "|" "\n" expected_out "${STDOUT}\n")
endif()
quote_regex(pattern "${expected_out}")
string(REGEX REPLACE " +" " +" pattern "${pattern}")
set(hex_digit "[0-9a-f]")
string(REPEAT "${hex_digit}" 5 low_digits)
if(LEGACY_NANS)
  set(quiet_nan_bits "0x[7f]f[89ab]${low_digits}")  # quiet bit clear
else()
  set(quiet_nan_bits "0x[7f]f[c-f]${low_digits}")  # quiet bit set
endif()
string(REPLACE "{qnan}" "-?nan +-?nan +${quiet_nan_bits}" pattern "${pattern}")
if(NOT out MATCHES "^${pattern}$")
  string(APPEND failures "standard output does not match; expected:\n${expected_out}")
endif()
end_expectations("scalbf-probe ${shown}")
