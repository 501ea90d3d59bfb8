# Runs the binary check once on all the builds of one routine or fault of
# the corpus, and judges each build's verdict as check_variant.cmake judges
# a variant of the library's: fails naming every build whose verdict is not
# the one it must get, with the reason.
#   CHECK, VERDICT, PLANTED   as check_variant.cmake takes them
#   LIBRARIES                 the builds' shared objects, |-separated
#   CHECK_VARIANT             test/artefacts/check_variant.cmake, beside
#                             whose verdict.cmake the rules are
cmake_minimum_required(VERSION 3.25)

get_filename_component(artefacts_dir "${CHECK_VARIANT}" DIRECTORY)
include(${artefacts_dir}/verdict.cmake)
check_planted("${PLANTED}" OFF)

string(REPLACE "|" ";" libraries "${LIBRARIES}")
string(REPLACE "|" ";" check "${CHECK}")
execute_process(COMMAND ${check} ${libraries}
  RESULT_VARIABLE run_status OUTPUT_VARIABLE output ERROR_VARIABLE errors)

# Each library's verdict is a block of the output that starts with a line
# of its own, the library's path then ': ', in the order they were given;
# its status, what that line says.  A library with no block ended the check
# short of a verdict (exit status 2, saying why on the standard error).
set(wrong "")
set(rest "${output}")
foreach(library IN LISTS libraries)
  get_filename_component(build "${library}" NAME)
  string(FIND "${rest}" "${library}: " start)
  if(start EQUAL -1)
    set(block "${errors}")
    set(status 2)
    if(run_status MATCHES "^[0-9]+$" AND NOT run_status EQUAL 2)
      set(status "${run_status}")
    endif()
  else()
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(LENGTH "${library}: " skip)
    string(SUBSTRING "${rest}" ${skip} -1 after)
    # up to the next line that starts another library's block
    set(end -1)
    foreach(other IN LISTS libraries)
      string(FIND "${after}" "\n${other}: " at)
      if(NOT at EQUAL -1 AND (end EQUAL -1 OR at LESS end))
        set(end ${at})
      endif()
    endforeach()
    if(end EQUAL -1)
      set(block "${rest}")
      set(rest "")
    else()
      math(EXPR length "${skip} + ${end} + 1")
      string(SUBSTRING "${rest}" 0 ${length} block)
      string(SUBSTRING "${rest}" ${length} -1 rest)
    endif()
    string(REGEX MATCH "^[^\n]*" first_line "${block}")
    if(first_line MATCHES ": x is read only as ")
      set(status 0)
    elseif(first_line MATCHES ": x is read where ")
      set(status 1)
    elseif(first_line MATCHES ": the check (cannot follow the code|failed on its own)")
      set(status 3)
    else()
      set(status "${run_status}")
    endif()
  endif()
  if(errors MATCHES "Traceback \\(most recent call last\\)")
    string(APPEND block "\n${errors}")
  endif()
  message("== ${build}\n${block}")
  judge_verdict(reason "${status}" "${block}" "${VERDICT}")
  if(reason)
    list(APPEND wrong "${build}: ${reason}")
  endif()
endforeach()
if(errors)
  message("${errors}")
endif()
list(LENGTH libraries all)
list(LENGTH wrong failed)
if(failed)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "${failed} of ${all} builds do not get their verdict:\n  ${wrong}")
endif()
message(STATUS "each of the ${all} builds gets its verdict: the check ${VERDICT} it")
