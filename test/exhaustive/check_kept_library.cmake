# Checks that the library file a kept record names is the one this tree
# builds for the record's cell: the same $Id$ string, and then the same
# SHA-256.  A build whose $Id$ differs (a shallow clone, a modified source,
# a copy outside git) cannot give the same file, and a build that names its
# own build tree in the library (REPRODUCIBLE off) cannot either: both end
# with a line that begins "SKIPPED: ", saying why.
#   RECORD   one record of the kept set
#   LIBRARY  the library this build made
cmake_minimum_required(VERSION 3.25)
file(READ "${RECORD}" record)
string(JSON recorded_sha256 GET "${record}" library sha256)
string(JSON recorded_ident GET "${record}" library ident)
file(SHA256 "${LIBRARY}" built_sha256)
file(STRINGS "${LIBRARY}" built_ident REGEX "\\$Id: [^$]* \\$")
string(REGEX MATCH "\\$Id: [^$]* \\$" built_ident "${built_ident}")

if(NOT built_ident STREQUAL recorded_ident)
  message(NOTICE "SKIPPED: this build's ident '${built_ident}' is not the record's "
                 "'${recorded_ident}': its library cannot be the same file")
  return()
endif()
if(NOT REPRODUCIBLE)
  message(NOTICE "SKIPPED: this cell's library names its build tree; the record's "
                 "(sha256 ${recorded_sha256}) was built elsewhere")
  return()
endif()
if(NOT built_sha256 STREQUAL recorded_sha256)
  message(FATAL_ERROR "the record names library sha256 ${recorded_sha256}; this tree builds "
                      "${built_sha256} (${LIBRARY})")
endif()
message(STATUS "${RECORD}: the library this tree builds, sha256 ${built_sha256}")
