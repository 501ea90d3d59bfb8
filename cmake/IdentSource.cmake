# scalbf_ident_source(SOURCE_DIR OUTPUT_VARIABLE): where the $Id$ string of
# a tree's build comes from, one of
#   git      SOURCE_DIR is the top of its own git work tree: the source
#            file's last commit, as git records it
#   archive  the tree is a git archive: cmake/archive-commit holds the
#            archived commit, written there by export-subst (.gitattributes)
#   unknown  neither, e.g. a copy of a checkout, or a tree committed into
#            another project's repository by other means than git archive
# A tree inside another repository is not its own work tree: that
# repository's commits are not the tree's revisions.
function(scalbf_ident_source source_dir output)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${source_dir}" rev-parse --show-toplevel
      OUTPUT_VARIABLE top_level RESULT_VARIABLE status
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
      file(REAL_PATH "${top_level}" top_level)
      file(REAL_PATH "${source_dir}" source_real)
      if(top_level STREQUAL source_real)
        set(${output} git PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  scalbf_archive_commit("${source_dir}" fields)
  if(fields)
    set(${output} archive PARENT_SCOPE)
  else()
    set(${output} unknown PARENT_SCOPE)
  endif()
endfunction()

# scalbf_archive_commit(SOURCE_DIR OUTPUT_VARIABLE): the full hash, short
# hash, committer date and committer of the archived commit, as a list, or
# nothing when cmake/archive-commit was not written by git archive.
function(scalbf_archive_commit source_dir output)
  set(${output} "" PARENT_SCOPE)
  set(file "${source_dir}/cmake/archive-commit")
  if(NOT EXISTS "${file}")
    return()
  endif()
  file(STRINGS "${file}" fields)
  list(LENGTH fields count)
  if(NOT count EQUAL 4 OR fields MATCHES "\\$Format:")
    return()
  endif()
  set(${output} "${fields}" PARENT_SCOPE)
endfunction()
