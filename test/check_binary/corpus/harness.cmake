# The corpus's own checks, each shown to fail where it must: check_builds.cmake
# must name, among a routine's or fault's builds, each one whose check ends
# otherwise than it must (a correct build refused, a fault accepted, a build
# the check's run gives no verdict) and none of the others; a fault that plant.py cannot plant must fail its test,
# and a line of the list that is not of its syntax, or a second fault of one
# name, must stop plant.py; the table of cases must fail on a build whose
# results are wrong.
#   CHECK            the check's command, |-separated
#   ACCEPTED         a correct build, which the check accepts
#   REFUSED          a fault's build, which the check refuses, and PLANTED
#                    its planted.txt
#   CHECK_BUILDS CHECK_VARIANT   check_builds.cmake and check_variant.cmake
#   PYTHON PLANTER   plant.py and how to run it
#   WRONG_CASES      the table of cases, linked with a build whose results are wrong
#   WORK_DIR         a folder for this test's files
cmake_minimum_required(VERSION 3.25)

# run_builds(LIBRARIES VERDICT [PLANTED]): check_builds.cmake on LIBRARIES.
function(run_builds libraries verdict)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DCHECK=${CHECK}" "-DLIBRARIES=${libraries}"
      -DVERDICT=${verdict} "-DPLANTED=${ARGN}" -DCHECK_VARIANT=${CHECK_VARIANT} -P ${CHECK_BUILDS}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
  set(run_status ${status} PARENT_SCOPE)
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

# expect_failure(WHAT SAID [UNLISTED]): the last run failed, saying SAID and,
# where given, not listing the build UNLISTED among those that do not get
# their verdict.
function(expect_failure what said)
  string(REGEX REPLACE ".*do not get their verdict:" "" listed "${run_output}")
  if(run_status EQUAL 0)
    message(FATAL_ERROR "check_builds.cmake passes ${what}:\n${run_output}")
  elseif(NOT run_output MATCHES "${said}")
    message(FATAL_ERROR "check_builds.cmake fails ${what} without saying '${said}':\n${run_output}")
  elseif(ARGN AND listed MATCHES "${ARGN}:")
    message(FATAL_ERROR "check_builds.cmake fails ${what} and lists ${ARGN} too:\n${run_output}")
  endif()
  message(STATUS "fails ${what}: ${said}")
endfunction()

get_filename_component(accepted ${ACCEPTED} NAME)
get_filename_component(refused ${REFUSED} NAME)
string(REPLACE "." "\\." accepted "${accepted}")
string(REPLACE "." "\\." refused "${refused}")

run_builds("${ACCEPTED}" accepts)
if(NOT run_status EQUAL 0)
  message(FATAL_ERROR "check_builds.cmake fails a correct build taken as one:\n${run_output}")
endif()
run_builds("${REFUSED}" refuses ${PLANTED})
if(NOT run_status EQUAL 0)
  message(FATAL_ERROR "check_builds.cmake fails a fault taken as one:\n${run_output}")
endif()
run_builds("${ACCEPTED}|${REFUSED}" accepts)
expect_failure("a fault among correct builds"
  "1 of 2 builds do not get their verdict: ${refused}: a correct build of the routine: the check refuses it, where it must accept it"
  "${accepted}")
run_builds("${REFUSED}|${ACCEPTED}" refuses ${PLANTED})
expect_failure("a correct build among faults"
  "1 of 2 builds do not get their verdict: ${accepted}: the routine with the fault planted: the check accepts it, where it must refuse it"
  "${refused}")

# One run of the check on several builds: each build judged by its own
# block of the output, and a build that the run gives no verdict (a check
# that stops short of it) named with the status the run ends with.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/routines)
file(WRITE ${WORK_DIR}/first-only.sh
  "echo \"$1: x is read only as __ieee754_scalbf may read it\"\n"
  "echo \"scalbf-check-binary: $2: not an ELF file\" >&2\n"
  "exit 2\n")
set(real_check "${CHECK}")
set(CHECK "/bin/sh|${WORK_DIR}/first-only.sh")
run_builds("${ACCEPTED}|${REFUSED}" accepts)
expect_failure("a build the check gives no verdict"
  "1 of 2 builds do not get their verdict: ${refused}: a correct build of the routine: the check ends 2, where it must accept it"
  "${accepted}")
set(CHECK "${real_check}")

# A fault whose text is not in its file is written unplanted, and fails.
file(WRITE ${WORK_DIR}/routines/routine.c "float f(float x) { return x; }\n")
file(WRITE ${WORK_DIR}/faults "in routines/routine.c\nabsent: return x * 2; => return x;\n")
execute_process(COMMAND ${PYTHON} ${PLANTER} ${WORK_DIR}/faults ${WORK_DIR} ${WORK_DIR}/planted
  RESULT_VARIABLE status OUTPUT_VARIABLE output)
file(READ ${WORK_DIR}/planted/absent/routine.c written)
if(NOT status EQUAL 0 OR NOT output STREQUAL "absent routines/routine.c\n"
   OR NOT written STREQUAL "float f(float x) { return x; }\n")
  message(FATAL_ERROR "plant.py, for a fault it cannot plant, ended ${status}, printed '${output}' "
    "and did not write the file unchanged")
endif()
run_builds("${REFUSED}" refuses ${WORK_DIR}/planted/absent/planted.txt)
expect_failure("a fault that was not planted"
  "the fault is missing from this variant: not planted: 'return x \\* 2;' is not in the file")

# A line of the list that is not of its syntax, and a second fault of one
# name, stop plant.py.
foreach(list_and_error IN ITEMS
    "return x becomes return 2 * x|faults:2: not a line of the list"
    "doubled: x => 2 * x\ndoubled: x => x + x|faults:3: 'doubled' named twice")
  string(REPLACE "|" ";" list_and_error "${list_and_error}")
  list(GET list_and_error 0 lines)
  list(GET list_and_error 1 error)
  file(WRITE ${WORK_DIR}/faults "in routines/routine.c\n${lines}\n")
  execute_process(COMMAND ${PYTHON} ${PLANTER} ${WORK_DIR}/faults ${WORK_DIR} ${WORK_DIR}/planted
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0 OR NOT errors MATCHES "${error}")
    message(FATAL_ERROR "plant.py ended ${status}, where it must stop saying '${error}': ${errors}")
  endif()
  message(STATUS "plant.py stops: ${errors}")
endforeach()

# The table of cases on a routine whose results are wrong.
execute_process(COMMAND ${WRONG_CASES} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "\\[  FAILED  \\] ")
  message(FATAL_ERROR "the table of cases, on a routine whose results are wrong, ended ${status}:\n${output}")
endif()
message(STATUS "the table of cases fails on a routine whose results are wrong")
