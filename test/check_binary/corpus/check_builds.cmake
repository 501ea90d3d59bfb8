# Runs the binary check on each build of one routine or fault of the corpus,
# as check_variant.cmake runs it on a variant of the library, and fails
# naming every build whose verdict is not the one it must get, with the
# reason check_variant.cmake gives.
#   CHECK, VERDICT, PLANTED   as check_variant.cmake takes them
#   LIBRARIES                 the builds' shared objects, |-separated
#   CHECK_VARIANT             test/artefacts/check_variant.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(wrong "")
foreach(library IN LISTS libraries)
  get_filename_component(build "${library}" NAME)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DCHECK=${CHECK}" "-DLIBRARY=${library}"
      "-DVERDICT=${VERDICT}" "-DPLANTED=${PLANTED}" -P "${CHECK_VARIANT}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("== ${build}\n${output}")
  if(NOT status EQUAL 0)
    # The reason, from check_variant.cmake's error message, on one line.
    string(REGEX REPLACE ".*CMake Error at [^\n]*\n" "" reason "${output}")
    string(REGEX REPLACE "\n\n.*" "" reason "${reason}")
    string(REGEX REPLACE "[ \t\n]+" " " reason "${reason}")
    string(STRIP "${reason}" reason)
    list(APPEND wrong "${build}: ${reason}")
  endif()
endforeach()
list(LENGTH libraries all)
list(LENGTH wrong failed)
if(failed)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "${failed} of ${all} builds do not get their verdict:\n  ${wrong}")
endif()
message(STATUS "each of the ${all} builds gets its verdict: the check ${VERDICT} it")
