# The variants' own checks, each shown to fail where it must.  check_variant.cmake
# must pass a library the check accepts as a correct build and one it refuses
# as a fault, and fail, saying why: the same libraries the other way round, a
# fault that plant_fault.py could not plant, and a check that crashes, cannot
# follow the code or refuses without naming an instruction.
#   CHECK         the check's command, |-separated, as check_variant.cmake takes it
#   ACCEPTED      a library that the check accepts
#   REFUSED       a library that the check refuses
#   PYTHON PLANT_FAULT MUTANTS SOURCE_DIR
#                 plant_fault.py, how to run it, and what it reads
#   WORK_DIR      a folder for this test's files
cmake_minimum_required(VERSION 3.25)
set(check_variant ${CMAKE_CURRENT_LIST_DIR}/check_variant.cmake)

# run_variant(OUTCOME ARGUMENT...): check_variant.cmake with these -D arguments.
function(run_variant outcome)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${check_variant}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${outcome}_status ${status} PARENT_SCOPE)
  set(${outcome}_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_pass what)
  run_variant(run ${ARGN})
  if(NOT run_status EQUAL 0)
    message(FATAL_ERROR "check_variant.cmake fails ${what}:\n${run_output}")
  endif()
endfunction()

function(expect_failure what reason)
  run_variant(run ${ARGN})
  if(run_status EQUAL 0)
    message(FATAL_ERROR "check_variant.cmake passes ${what}:\n${run_output}")
  endif()
  string(REGEX REPLACE "[ \t\n]+" " " said "${run_output}")
  if(NOT said MATCHES "${reason}")
    message(FATAL_ERROR "check_variant.cmake fails ${what} without saying '${reason}':\n${run_output}")
  endif()
  message(STATUS "fails ${what}: ${reason}")
endfunction()

expect_pass("a library the check accepts, as a correct build"
  "-DCHECK=${CHECK}" -DLIBRARY=${ACCEPTED} -DVERDICT=accepts)
expect_pass("a library the check refuses, as a fault"
  "-DCHECK=${CHECK}" -DLIBRARY=${REFUSED} -DVERDICT=refuses)
expect_failure("a library the check accepts, as a fault" "the check accepts it, where it must refuse"
  "-DCHECK=${CHECK}" -DLIBRARY=${ACCEPTED} -DVERDICT=refuses)
expect_failure("a library the check refuses, as a correct build" "the check refuses it, where it must accept"
  "-DCHECK=${CHECK}" -DLIBRARY=${REFUSED} -DVERDICT=accepts)

# A mutant that is not in the list is planted as nothing: the routine unchanged.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${PYTHON} ${PLANT_FAULT} ${MUTANTS} ${SOURCE_DIR} no-such-mutant ${WORK_DIR}
  RESULT_VARIABLE status)
file(READ ${SOURCE_DIR}/lib/libm/src/e_scalbf.cpp routine)
file(READ ${WORK_DIR}/e_scalbf.cpp written)
if(NOT status EQUAL 0 OR NOT written STREQUAL routine)
  message(FATAL_ERROR "plant_fault.py, for a mutant it cannot plant, ended ${status} and "
    "did not write the routine unchanged")
endif()
expect_failure("a fault that was not planted" "the fault is missing from this variant: not planted: .* has no mutant no-such-mutant"
  "-DCHECK=${CHECK}" -DLIBRARY=${REFUSED} -DVERDICT=refuses -DPLANTED=${WORK_DIR}/planted.txt)

# Checks that end 1 for another reason than a read they name.
expect_failure("a check that crashes" "the check crashes on it"
  "-DCHECK=/bin/sh|-c|echo 'Traceback (most recent call last):' && echo '  123: mov x' && exit 1"
  -DLIBRARY=${REFUSED} -DVERDICT=refuses)
expect_failure("a check that cannot follow the code" "the check cannot follow its code"
  "-DCHECK=/bin/sh|-c|echo '  123: mov x: an instruction the check does not know' && exit 3"
  -DLIBRARY=${REFUSED} -DVERDICT=refuses)
expect_failure("a refusal that names no instruction" "without naming the instruction"
  "-DCHECK=/bin/sh|-c|echo 'x is read' && exit 1" -DLIBRARY=${REFUSED} -DVERDICT=refuses)
