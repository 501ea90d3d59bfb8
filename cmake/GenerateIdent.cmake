# Writes OUTPUT, a header defining SCALBF_IDENT: the $Id$ string of
# SOURCE_FILE (relative to SOURCE_DIR) with its file name, revision, date and
# committer as git records them.  Run at every build; the header is rewritten
# only when the string changes, so an unchanged revision rebuilds nothing.
cmake_minimum_required(VERSION 3.25)

get_filename_component(file_name "${SOURCE_FILE}" NAME)
set(ident "${file_name} unversioned: not built from a git checkout")

find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1
            "--format=%h%n%cd%n%cn" --date=iso-strict -- "${SOURCE_FILE}"
    OUTPUT_VARIABLE last_commit
    RESULT_VARIABLE log_status
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(log_status EQUAL 0 AND NOT last_commit STREQUAL "")
    string(REPLACE "\n" ";" fields "${last_commit}")
    list(GET fields 0 hash)
    list(GET fields 1 date)
    list(GET fields 2 committer)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-list --count HEAD
              -- "${SOURCE_FILE}"
      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" diff --quiet HEAD
              -- "${SOURCE_FILE}"
      RESULT_VARIABLE diff_status ERROR_QUIET)
    set(modified "")
    if(NOT diff_status EQUAL 0)
      set(modified " (modified)")
    endif()
    set(ident "${file_name} ${revision} ${hash}${modified} ${date} ${committer}")
  endif()
endif()

# A '$', '"' or '\' in a committer's name would end the keyword or the string.
string(REGEX REPLACE "[$\"\\\\]" "" ident "${ident}")
file(CONFIGURE OUTPUT "${OUTPUT}"
     CONTENT "#define SCALBF_IDENT \"$Id: ${ident} $\"\n" @ONLY)
