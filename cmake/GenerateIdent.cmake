# Writes OUTPUT, a header defining SCALBF_IDENT: the $Id$ string of
# SOURCE_FILE (relative to SOURCE_DIR) with its file name, revision, date and
# committer as git records them (a shallow clone's partial count says so);
# in a git archive, the archived commit; elsewhere a form that says the
# revision is unknown (IdentSource.cmake).
# Run at every build; the header is rewritten
# only when the string changes, so an unchanged revision rebuilds nothing.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/IdentSource.cmake)

get_filename_component(file_name "${SOURCE_FILE}" NAME)
set(ident "${file_name} unknown revision: built neither from its own git work tree nor from a git archive")

scalbf_ident_source("${SOURCE_DIR}" ident_source)
if(ident_source STREQUAL "archive")
  scalbf_archive_commit("${SOURCE_DIR}" fields)
  list(GET fields 1 hash)
  list(GET fields 2 date)
  list(GET fields 3 committer)
  set(ident "${file_name} archive ${hash} ${date} ${committer}")
endif()

find_package(Git QUIET)
if(ident_source STREQUAL "git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1
            "--format=%H%n%h%n%cd%n%cn" --date=iso-strict -- "${SOURCE_FILE}"
    OUTPUT_VARIABLE last_commit
    RESULT_VARIABLE log_status
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(log_status EQUAL 0 AND NOT last_commit STREQUAL "")
    string(REPLACE "\n" ";" fields "${last_commit}")
    list(GET fields 0 full_hash)
    list(GET fields 1 hash)
    list(GET fields 2 date)
    list(GET fields 3 committer)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-list --count HEAD
              -- "${SOURCE_FILE}"
      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A shallow clone lacks the commits before its boundary: the count is
    # whole only if no boundary commit has the file, else a lower bound; and
    # a boundary commit shows as the last change where the change may be older.
    set(partial "")
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --is-shallow-repository
      OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(shallow STREQUAL "true")
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --path-format=absolute
                --git-path shallow
        OUTPUT_VARIABLE shallow_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      file(STRINGS "${shallow_file}" boundaries)
      foreach(boundary IN LISTS boundaries)
        execute_process(
          COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" cat-file -e
                  "${boundary}:${SOURCE_FILE}"
          RESULT_VARIABLE in_boundary ERROR_QUIET)
        if(boundary STREQUAL full_hash)
          set(partial " (shallow clone: changed at or before this commit,"
                      " revision count a lower bound)")
          string(CONCAT partial ${partial})
          break()
        elseif(in_boundary EQUAL 0)
          set(partial " (shallow clone: the revision count is a lower bound)")
        endif()
      endforeach()
    endif()
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" diff --quiet HEAD
              -- "${SOURCE_FILE}"
      RESULT_VARIABLE diff_status ERROR_QUIET)
    set(modified "")
    if(NOT diff_status EQUAL 0)
      set(modified " (modified)")
    endif()
    set(ident "${file_name} ${revision} ${hash}${modified} ${date} ${committer}${partial}")
  endif()
endif()

# A '$', '"' or '\' in a committer's name would end the keyword or the string.
string(REGEX REPLACE "[$\"\\\\]" "" ident "${ident}")
file(CONFIGURE OUTPUT "${OUTPUT}"
     CONTENT "#define SCALBF_IDENT \"$Id: ${ident} $\"\n" @ONLY)
