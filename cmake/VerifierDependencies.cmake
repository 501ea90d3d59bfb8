# Whether scalbf-exhaustive is built (scalbf_build_verifier), from
# SCALBF_BUILD_VERIFIER and the verifier's two header-only libraries:
# nlohmann-json for its records and CLI11 for its command line, each as the
# imported target its package's CMake file defines (nlohmann_json::nlohmann_json,
# CLI11::CLI11).  ON requires both; AUTO builds the verifier where both are
# found and otherwise says in one line what is left out and how to get it.
set(scalbf_build_verifier OFF)
string(TOUPPER "${SCALBF_BUILD_VERIFIER}" verifier_choice)
if(verifier_choice STREQUAL "AUTO")
  set(verifier_required OFF)
elseif(SCALBF_BUILD_VERIFIER)
  set(verifier_required ON)
else()
  return()
endif()

# scalbf_find_header_library(PACKAGE TARGET HEADER DIR_VARIABLE DEBIAN_PACKAGE)
# Defines TARGET, or appends "PACKAGE (Debian: DEBIAN_PACKAGE)" to missing.
# A cross build confines find_package to the target's sysroot, which has no
# copy of these; the headers are the same for every target, so they are
# looked for on the build machine too and reached through a folder of their
# own: adding the build machine's whole /usr/include would put its C
# library's headers before the target's.
function(scalbf_find_header_library package target header dir_variable debian_package)
  find_package(${package} QUIET)
  if(TARGET ${target})
    return()
  endif()
  find_path(${dir_variable} ${header} NO_CMAKE_FIND_ROOT_PATH PATHS /usr/include
    DOC "The folder holding ${header}")
  if(NOT ${dir_variable})
    set(missing ${missing} "${package} (Debian: ${debian_package})" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" header_folder "${header}")
  set(include ${PROJECT_BINARY_DIR}/verifier_include/${package})
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${${dir_variable}}/${header_folder} ${include}/${header_folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
endfunction()

set(missing "")
scalbf_find_header_library(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp
  SCALBF_NLOHMANN_JSON_DIR nlohmann-json3-dev)
scalbf_find_header_library(CLI11 CLI11::CLI11 CLI/CLI.hpp SCALBF_CLI11_DIR libcli11-dev)
if(NOT missing)
  set(scalbf_build_verifier ON)
  return()
endif()
list(JOIN missing " and " missing_text)
if(verifier_required)
  message(FATAL_ERROR "SCALBF_BUILD_VERIFIER=ON, but scalbf-exhaustive needs "
                      "${missing_text}, not found")
endif()
list(LENGTH missing missing_count)
set(pronoun it)
if(missing_count GREATER 1)
  set(pronoun them)
endif()
message(STATUS "Leaving out scalbf-exhaustive and its tests: ${missing_text} not found "
               "(install ${pronoun} to build the verifier)")
