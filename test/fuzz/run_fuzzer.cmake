# Runs one fuzz target over its corpus and a bounded number of new inputs.
# New inputs go to a fresh directory under WORK_DIR, never into the source
# tree; an input that fails is saved there too, and named in the output.
#   FUZZER     the target
#   CORPUS     its seed corpus
#   DICTIONARY tokens of its input language, for the mutations
#   WORK_DIR   scratch directory, emptied first
#   RUNS, SECONDS  the bounds, whichever comes first
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/new)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=${SECONDS} -timeout=10
          -dict=${DICTIONARY} -artifact_prefix=${WORK_DIR}/ -print_final_stats=1
          ${WORK_DIR}/new ${CORPUS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the failing input is in ${WORK_DIR}")
endif()
