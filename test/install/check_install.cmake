# Installs the build tree, moves the installed tree elsewhere, and uses it as
# a user would: the probe, a C program built with pkg-config, and a CMake
# project with find_package, each linked against both libraries.  Everything
# is built with the build's own C compiler, target and flags, and run under
# its emulator when it has one.
#   BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR C_COMPILER GENERATOR PKG_CONFIG
#   TOOLCHAIN_FILE WITH_VERIFIER (whether scalbf-exhaustive is installed);
#   |-separated lists: C_COMPILER_ARGS, EMULATOR,
#   MATH_LIBRARIES (names or paths, as the library was configured)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" compiler_args "${C_COMPILER_ARGS}")
string(REPLACE "|" ";" math_libraries "${MATH_LIBRARIES}")
set(math_link_args "")
foreach(library IN LISTS math_libraries)
  if(IS_ABSOLUTE "${library}")
    get_filename_component(library_dir "${library}" DIRECTORY)
    list(APPEND math_link_args "${library}" "-Wl,-rpath,${library_dir}")
  else()
    list(APPEND math_link_args "-l${library}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_checked.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
run(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")
file(MAKE_DIRECTORY "${WORK_DIR}/moved")
file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/moved/prefix")
set(prefix "${WORK_DIR}/moved/prefix")

foreach(installed include/scalbf.h ${LIBDIR}/libscalbf.so ${LIBDIR}/libscalbf.a
        ${LIBDIR}/cmake/scalbf/scalbfConfig.cmake ${LIBDIR}/pkgconfig/scalbf.pc
        bin/scalbf-probe)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run(COMMAND ${emulator} "${prefix}/bin/scalbf-probe" 1.5 4 OUTPUT probe_output)
if(NOT probe_output MATCHES "0x1\\.8p\\+4")
  message(FATAL_ERROR "installed probe printed:\n${probe_output}")
endif()

# The installed verifier finds the library through $ORIGIN/../lib; its
# record, and merge, name the library by a path without the "bin/..".
if(WITH_VERIFIER)
  set(record "${WORK_DIR}/record.json")
  run(COMMAND ${emulator} "${prefix}/bin/scalbf-exhaustive" --x=1.5 --rounding=nearest
              --stride=65537 --threads=1 "--record=${record}")
  run(COMMAND ${emulator} "${prefix}/bin/scalbf-exhaustive" merge "${record}" OUTPUT merged)
  file(REAL_PATH "${prefix}/${LIBDIR}" libdir)
  string(FIND "${merged}" "\nlibrary ${libdir}/libscalbf.so.1, sha256 " at)
  if(at EQUAL -1)
    message(FATAL_ERROR "merge of the installed verifier's record does not name the library as "
                        "${libdir}/libscalbf.so.1:\n${merged}")
  endif()
endif()

if(PKG_CONFIG)
  set(pc_env "${CMAKE_COMMAND}" -E env "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig")
  run(COMMAND ${pc_env} "${PKG_CONFIG}" --cflags scalbf OUTPUT cflags)
  run(COMMAND ${pc_env} "${PKG_CONFIG}" --libs scalbf OUTPUT libs)
  run(COMMAND ${pc_env} "${PKG_CONFIG}" --variable=libdir scalbf OUTPUT libdir)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  string(STRIP "${libdir}" libdir)
  set(c_flags ${compiler_args} -std=c99 -Wall -Wextra -Werror ${cflags})
  run(COMMAND "${C_COMPILER}" ${c_flags} "${SOURCE_DIR}/test/install/consumer.c" ${libs}
              "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/pc_consumer_shared")
  run(COMMAND "${C_COMPILER}" ${c_flags} "${SOURCE_DIR}/test/install/consumer.c"
              "${libdir}/libscalbf.a" ${math_link_args} -o "${WORK_DIR}/pc_consumer_static")
  foreach(program pc_consumer_shared pc_consumer_static)
    run(COMMAND ${emulator} "${WORK_DIR}/${program}")
  endforeach()
endif()

set(consumer_build "${WORK_DIR}/cmake_consumer")
set(configure_args -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN_FILE)
  # A cross build finds packages only below its sysroot: name the package.
  list(APPEND configure_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
       "-Dscalbf_DIR=${prefix}/${LIBDIR}/cmake/scalbf")
else()
  string(REPLACE ";" " " c_flags_string "${compiler_args}")
  list(APPEND configure_args "-DCMAKE_PREFIX_PATH=${prefix}"
       "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${c_flags_string}")
endif()
run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/test/install/cmake_consumer"
            -B "${consumer_build}" ${configure_args})
run(COMMAND "${CMAKE_COMMAND}" --build "${consumer_build}")
foreach(program consumer_shared consumer_static)
  run(COMMAND ${emulator} "${consumer_build}/${program}")
endforeach()
