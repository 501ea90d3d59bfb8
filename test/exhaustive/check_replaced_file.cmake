# A library under test that changes what its path names as it is loaded
# (hostile_library.cpp): constructor-replaces-file renames a library with no
# routine, which needs the same math library, over its own file;
# constructor-chdir, named by a relative --library, changes the working
# directory to a folder that holds that other library under the same name.
# The result sweeps must not be made on a second load of its path, which
# holds other code: the run passes on the library as it was loaded, and its
# record names the SHA-256 of that file, not of what its path names after.
#   COMMAND      the verifier, after the cross-compiling emulator if any
#   LIBRARY      the library; REPLACEMENT, the other one
#   MODE         replace or chdir
#   WORK         a folder of the test's own, where both are copied
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/elsewhere")
file(COPY_FILE "${LIBRARY}" "${WORK}/library.so")
file(SHA256 "${WORK}/library.so" loaded_digest)
file(REAL_PATH "${WORK}/library.so" loaded_path)
set(record ${WORK}/record.json)
set(args --x=1.5 --rounding=nearest --stride=65537 --threads=2 --record=${record})
if(MODE STREQUAL "replace")
  file(COPY_FILE "${REPLACEMENT}" "${WORK}/replacement.so")
  set(ENV{SCALBF_REPLACEMENT} "${WORK}/replacement.so")
  set(ENV{SCALBF_REPLACED} "${WORK}/library.so")
  list(PREPEND args --library=${WORK}/library.so)
else()
  file(COPY_FILE "${REPLACEMENT}" "${WORK}/elsewhere/library.so")
  set(ENV{SCALBF_CHDIR} "${WORK}/elsewhere")
  list(PREPEND args --library=library.so)
endif()
# Seconds natively, under an emulator too: one that sticks fails in minutes.
execute_process(COMMAND ${command} ${args} WORKING_DIRECTORY "${WORK}" TIMEOUT 120
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(failures "")
if(MODE STREQUAL "replace" AND (EXISTS "${WORK}/replacement.so" OR err MATCHES "its file not replaced"))
  string(APPEND failures "the library's file was not replaced as it was loaded\n")
endif()
expect_status(0)
expect_last_line("^[1-9][0-9]* passed, 0 failed$")
if(EXISTS "${record}")
  file(READ "${record}" text)
  string(JSON digest ERROR_VARIABLE no_digest GET "${text}" library sha256)
  string(JSON path ERROR_VARIABLE no_path GET "${text}" library path)
  if(NOT digest STREQUAL loaded_digest)
    string(APPEND failures "the record's library digest is ${digest}, not the loaded file's ${loaded_digest}\n")
  endif()
  if(NOT path STREQUAL loaded_path)
    string(APPEND failures "the record names the library ${path}, not ${loaded_path}\n")
  endif()
else()
  string(APPEND failures "no record was written\n")
endif()
string(REPLACE ";" " " shown "${args}")
end_expectations("${shown}")
