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

include(${CMAKE_CURRENT_LIST_DIR}/verdict.cmake)
check_planted("${PLANTED}" "${UNPLANTED_SKIPS}")
if(planted_skipped)
  return()
endif()

string(REPLACE "|" ";" check "${CHECK}")
execute_process(COMMAND ${check} "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
judge_verdict(reason "${status}" "${output}" "${VERDICT}")
if(reason)
  message(FATAL_ERROR "${reason}")
endif()
