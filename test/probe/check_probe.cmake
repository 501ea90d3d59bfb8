# Runs the probe once and compares its standard output, standard error and
# exit status with the expected ones.
#   COMMAND      the probe, after the cross-compiling emulator if any
#   ARGS         its arguments
#   STDOUT       the expected standard output, one list item a line; or
#   STDOUT_FILE  a file holding it
#   PARTIAL      if set, the expected lines need only begin the output
#   STDERR       the one expected line on standard error: the exit status
#                must then be 2 and standard output empty
#   LEGACY_NANS  true where a set quiet bit marks a signalling NaN
# Without STDERR the exit status must be 0 and standard error empty.  Lists
# arrive |-separated.  In expected output a run of spaces matches any run of
# spaces, and {qnan} stands for the result, decimal and bits columns of any
# quiet NaN, whose sign and payload the hardware chooses.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${command} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(DEFINED STDERR)
  set(expected_status 2)
  set(expected_err "${STDERR}\n")
  set(expected_out "")
else()
  set(expected_status 0)
  set(expected_err "")
  if(DEFINED STDOUT_FILE)
    file(READ "${STDOUT_FILE}" expected_out)
  else()
    string(REPLACE "|" "\n" expected_out "${STDOUT}\n")
  endif()
endif()

string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" pattern "${expected_out}")
string(REGEX REPLACE " +" " +" pattern "${pattern}")
set(hex_digit "[0-9a-f]")
string(REPEAT "${hex_digit}" 5 low_digits)
if(LEGACY_NANS)
  set(quiet_nan_bits "0x[7f]f[89ab]${low_digits}")  # quiet bit clear
else()
  set(quiet_nan_bits "0x[7f]f[c-f]${low_digits}")  # quiet bit set
endif()
string(REPLACE "{qnan}" "-?nan +-?nan +${quiet_nan_bits}" pattern "${pattern}")
if(PARTIAL)
  set(pattern "^${pattern}")
else()
  set(pattern "^${pattern}$")
endif()

string(REPLACE ";" " " shown "${args}")
set(failures "")
if(NOT status STREQUAL expected_status)
  string(APPEND failures "exit status ${status}, expected ${expected_status}\n")
endif()
if(NOT out MATCHES "${pattern}")
  string(APPEND failures "standard output:\n${out}expected:\n${expected_out}")
endif()
if(NOT err STREQUAL expected_err)
  string(APPEND failures "standard error:\n${err}expected:\n${expected_err}")
endif()
if(failures)
  message(NOTICE "${failures}")  # unformatted, columns intact
  message(FATAL_ERROR "scalbf-probe ${shown}: unexpected result")
endif()
