# What check_variant.cmake and the corpus's check_builds.cmake judge of the
# binary check's run on a library, included by both.

# check_planted(PLANTED SKIPS): for a planted fault, stops where the file
# PLANTED says it was not planted, or, where SKIPS is true (the routine's
# source being itself a mutant), sets planted_skipped and says it skips.
function(check_planted planted_file skips)
  set(planted_skipped OFF PARENT_SCOPE)
  if(planted_file)
    file(READ "${planted_file}" planted)
    string(STRIP "${planted}" planted)
    if(NOT planted MATCHES "^planted " AND skips)
      message("SKIPPED: the fault cannot be planted in this source: ${planted}")
      set(planted_skipped ON PARENT_SCOPE)
    elseif(NOT planted MATCHES "^planted ")
      message(FATAL_ERROR "the fault is missing from this variant: ${planted}")
    else()
      message(STATUS "${planted}")
    endif()
  endif()
endfunction()

# judge_verdict(RESULT STATUS OUTPUT VERDICT): RESULT is empty where the
# check's run on a library (its exit status and output) gets the verdict it
# must (accepts: status 0; refuses: status 1 naming the read's instruction,
# by its address and text; code that it cannot follow, 3, is no refusal),
# else the reason it does not.
function(judge_verdict result status output verdict)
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
  set(reason "")
  if(verdict STREQUAL "accepts")
    if(NOT status EQUAL 0)
      set(reason "a correct build of the routine: the check ${outcome}, where it must accept it")
    endif()
  elseif(verdict STREQUAL "refuses")
    if(NOT status EQUAL 1)
      set(reason "the routine with the fault planted: the check ${outcome}, where it must refuse it")
    elseif(NOT output MATCHES "[0-9a-f]+:[ \t]+[a-z]")
      set(reason "the check refuses the fault without naming the instruction that reads x")
    endif()
  else()
    set(reason "VERDICT is '${verdict}', not accepts or refuses")
  endif()
  set(${result} "${reason}" PARENT_SCOPE)
endfunction()
