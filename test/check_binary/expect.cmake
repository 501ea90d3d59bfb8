# Runs scalbf-check-binary and checks how it ends and what it prints.
#   PROGRAM   the installed program
#   ARGS      its options before the library (|-separated), maybe none
#   LIBRARY   the library to check, maybe none
#   ENV       NAME=VALUE settings for the program's environment, |-separated
#   STATUS    the exit status it must end with
#   EXPECT    regular expressions its output (both streams) must match, |-separated
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" env "${ENV}")
string(REPLACE "|" ";" expected "${EXPECT}")
set(command "${PROGRAM}" ${args})
if(LIBRARY)
  list(APPEND command "${LIBRARY}")
endif()
if(env)
  list(PREPEND command "${CMAKE_COMMAND}" -E env ${env})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "scalbf-check-binary ended ${status}, not ${STATUS}")
endif()
foreach(regex IN LISTS expected)
  if(NOT output MATCHES "${regex}")
    message(FATAL_ERROR "scalbf-check-binary's output does not match '${regex}'")
  endif()
endforeach()
