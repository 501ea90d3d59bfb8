# Renders a manual page and fails on any warning from groff; then checks that
# every option and subcommand the program's --help lists appears in the page.
#   GROFF   groff
#   PAGE    the roff source
#   COMMAND the program, after the cross-compiling emulator if any
#           (|-separated); without it, the page is only rendered
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${GROFF}" -man -Tutf8 -ww -z "${PAGE}"
  RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: groff reports:\n${warnings}")
endif()
# Plain text, without overstrike, for the search below.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou -rLL=200n "${PAGE}"
  OUTPUT_VARIABLE page COMMAND_ERROR_IS_FATAL ANY)
if(NOT DEFINED COMMAND)
  return()
endif()

string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
list(GET command -1 program_path)
get_filename_component(program "${program_path}" NAME)
string(REGEX REPLACE "\n" ";" help_lines "${help}")
set(wanted "")
foreach(line IN LISTS help_lines)
  # An option line, indented by a few spaces, not a deeper continuation:
  # "  -h, --help   text" or "  --name=VALUE   text".
  if(line MATCHES "^ ? ? ?(-[^ ,]+(, -[^ ,]+)*)")
    string(REPLACE ", " ";" forms "${CMAKE_MATCH_1}")
    foreach(form IN LISTS forms)
      string(REGEX REPLACE "=.*" "" name "${form}")
      list(APPEND wanted "${name}")
    endforeach()
  # A usage line naming a subcommand: "Usage: PROGRAM merge ..." or "  PROGRAM merge ...".
  elseif(line MATCHES "^(Usage:)? *${program} ([a-z][a-z-]*)( |$)")
    list(APPEND wanted "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(REMOVE_ITEM wanted "--")
if(NOT wanted)
  message(FATAL_ERROR "${program} --help lists no option:\n${help}")
endif()

set(missing "")
foreach(name IN LISTS wanted)
  string(REGEX REPLACE "([][.*+?^$()|\\-])" "\\\\\\1" pattern "${name}")
  if(NOT page MATCHES "(^|[^-a-z])${pattern}([^-a-z]|$)")
    list(APPEND missing "${name}")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "${PAGE} does not document: ${missing}")
endif()
message(STATUS "${program}: ${wanted}")
