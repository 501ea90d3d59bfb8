# Runs the binary check on a variant of the library and compares its verdict
# with the one the variant must get.
#   CHECK     the check's command, |-separated; the library's path is appended
#   LIBRARY   the variant's shared object
#   VERDICT   accepts: the check must end 0 (x read only as allowed);
#             refuses: it must end 1 (a forbidden read) and name the read's
#             instruction, by its address and text; code that it cannot
#             follow (3) is no refusal
#   PLANTED   for a planted fault, the file that says what was planted
#   UNPLANTED_SKIPS  ON where the routine's source is itself a mutant: a
#             fault that could not be planted is then skipped, not failed
cmake_minimum_required(VERSION 3.25)

if(PLANTED)
  file(READ "${PLANTED}" planted)
  string(STRIP "${planted}" planted)
  if(NOT planted MATCHES "^planted " AND UNPLANTED_SKIPS)
    message("SKIPPED: the fault cannot be planted in this source: ${planted}")
    return()
  elseif(NOT planted MATCHES "^planted ")
    message(FATAL_ERROR "the fault is missing from this variant: ${planted}")
  endif()
  message(STATUS "${planted}")
endif()

string(REPLACE "|" ";" check "${CHECK}")
execute_process(COMMAND ${check} "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
# The check of today ends 1 also where it cannot follow the code, and says so.
if(status EQUAL 1 AND output MATCHES "cannot follow the code")
  set(status 3)
endif()
if(output MATCHES "Traceback \\(most recent call last\\)")
  set(outcome "crashes on it")
  set(status crashed)
elseif(status EQUAL 0)
  set(outcome "accepts it")
elseif(status EQUAL 1)
  set(outcome "refuses it")
elseif(status EQUAL 3)
  set(outcome "cannot follow its code")
else()
  set(outcome "ends ${status}")
endif()

if(VERDICT STREQUAL "accepts")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "a correct build of the routine: the check ${outcome}, where it must accept it")
  endif()
elseif(VERDICT STREQUAL "refuses")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "the routine with the fault planted: the check ${outcome}, "
      "where it must refuse it")
  elseif(NOT output MATCHES "[0-9a-f]+:[ \t]+[a-z]")
    message(FATAL_ERROR "the check refuses the fault without naming the instruction that reads x")
  endif()
else()
  message(FATAL_ERROR "VERDICT is '${VERDICT}', not accepts or refuses")
endif()
