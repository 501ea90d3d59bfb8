# A library under test whose file is replaced, as it is loaded, by a library
# with no routine that needs the same math library (hostile_library.cpp,
# constructor-replaces-file): the result sweeps must not be made on a second
# load of its path, which holds other code, and the run passes on the
# library as it was loaded.
#   COMMAND      the verifier, after the cross-compiling emulator if any
#   LIBRARY      the library; REPLACEMENT, what replaces it
#   WORK         a folder of the test's own, where both are copied
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_run.cmake)
string(REPLACE "|" ";" command "${COMMAND}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${LIBRARY}" "${WORK}/library.so")
file(COPY_FILE "${REPLACEMENT}" "${WORK}/replacement.so")
set(ENV{SCALBF_REPLACEMENT} "${WORK}/replacement.so")
set(args --library=${WORK}/library.so --x=1.5 --rounding=nearest --stride=65537 --threads=2)
run_program(COMMAND ${command} ${args})
set(failures "")
if(EXISTS "${WORK}/replacement.so" OR err MATCHES "its file not replaced")
  string(APPEND failures "the library's file was not replaced as it was loaded\n")
endif()
expect_status(0)
expect_last_line("^[1-9][0-9]* passed, 0 failed$")
string(REPLACE ";" " " shown "${args}")
end_expectations("${shown}")
