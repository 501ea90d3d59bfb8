# Configures, builds and runs the parent project of parent/, which embeds
# scalbf with add_subdirectory, then checks what the parent got:
#   - no build type, as it set none;
#   - with testing on, none of scalbf's tests and tools, until it sets
#     SCALBF_BUILD_TESTS=ON;
#   - scalbf::scalbf links and runs, and brings no compile option of
#     scalbf's own (warnings, floating-point discipline) to the parent's code;
#   - its cmake --install installs its own program and nothing of scalbf's,
#     until it sets SCALBF_INSTALL=ON: then scalbf's header, libraries,
#     CMake package, pkg-config file and manual page besides.
#   SOURCE_DIR PARENT_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER
#   TOOLCHAIN_FILE EMULATOR (|-separated)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_checked.cmake)

set(failures "")
macro(fail message)
  string(APPEND failures "${message}\n")
endmacro()

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
set(configure_args -G "${GENERATOR}" "-DSCALBF_SOURCE_DIR=${SOURCE_DIR}")
if(TOOLCHAIN_FILE)
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
else()
  list(APPEND configure_args "-DCMAKE_C_COMPILER=${C_COMPILER}"
       "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run(COMMAND "${CMAKE_COMMAND}" -S "${PARENT_DIR}" -B "${build}" ${configure_args})

include("${build}/embed_report.cmake")
if(NOT build_type_variable STREQUAL "" OR NOT build_type_cache STREQUAL "")
  fail("the parent's build type became '${build_type_variable}' (cached '${build_type_cache}')")
endif()
if(tools)
  fail("the parent got scalbf's tools: ${tools}")
endif()

run(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N OUTPUT listed)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listed}")
if(NOT tests STREQUAL "Test #1: parent.consumer")
  fail("the parent's tests are not just its own: ${tests}")
endif()

run(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target parent_consumer)
run(COMMAND ${emulator} "${build}/parent_consumer")
file(READ "${build}/compile_commands.json" commands)
string(REGEX MATCH "\"command\": \"[^\"]*consumer\\.c[^\"]*\"" consumer_command "${commands}")
if(NOT consumer_command)
  fail("no compile command for the parent's consumer.c")
endif()
foreach(option -Wall -Wextra -Werror -frounding-math -ftrapping-math)
  if(consumer_command MATCHES " ${option}[ \"]")
    fail("the parent's code is compiled with scalbf's ${option}: ${consumer_command}")
  endif()
endforeach()

# installed_files(PREFIX OUTPUT): the files and links under PREFIX, relative.
function(installed_files prefix output)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
  list(SORT files)
  set(${output} "${files}" PARENT_SCOPE)
endfunction()

run(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${WORK_DIR}/installed")
installed_files("${WORK_DIR}/installed" installed)
if(NOT installed STREQUAL "bin/parent_consumer")
  fail("the parent's install holds more than its program: ${installed}")
endif()

run(COMMAND "${CMAKE_COMMAND}" "${build}" -DSCALBF_INSTALL=ON)
run(COMMAND "${CMAKE_COMMAND}" --build "${build}")
run(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${WORK_DIR}/installed-with-scalbf")
installed_files("${WORK_DIR}/installed-with-scalbf" installed)
foreach(pattern "^bin/parent_consumer$" "^include/scalbf\\.h$" "/libscalbf\\.so\\.1$"
        "/libscalbf\\.a$" "/cmake/scalbf/scalbfConfig\\.cmake$" "/pkgconfig/scalbf\\.pc$"
        "/man3/__ieee754_scalbf\\.3")
  set(matching ${installed})
  list(FILTER matching INCLUDE REGEX "${pattern}")
  if(NOT matching)
    fail("with SCALBF_INSTALL=ON, nothing installed matches ${pattern}: ${installed}")
  endif()
endforeach()

# Asked for, scalbf's tests are there (a configure and a listing suffice).
run(COMMAND "${CMAKE_COMMAND}" "${build}" -DSCALBF_BUILD_TESTS=ON -DSCALBF_TEST_LABELS=embed)
run(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N OUTPUT listed)
if(NOT listed MATCHES "embed\\.add_subdirectory")
  fail("SCALBF_BUILD_TESTS=ON did not bring scalbf's tests:\n${listed}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the parent keeps its settings, links scalbf::scalbf and installs "
               "scalbf's files only when it asks")
