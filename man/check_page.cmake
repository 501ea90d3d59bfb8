# Renders a manual page and fails on any warning from groff, for a UTF-8
# terminal and for one of ASCII alone, as in the C locale, where a character
# without an ASCII form of its own must be given one (.fchar), or groff
# drops it; then checks that every option and subcommand the program's
# --help lists appears in the page.
#   GROFF     groff
#   PAGE      the roff source
#   COMMAND   the program, after the cross-compiling emulator if any
#             (|-separated); without it, the page is only rendered
#   PLANTED   a folder: the page is copied there without its fallback
#             characters, and the check must then fail for ASCII
cmake_minimum_required(VERSION 3.25)

if(DEFINED PLANTED)
  file(STRINGS "${PAGE}" lines)
  list(FILTER lines EXCLUDE REGEX "^\\.(f?char|if .* \\.char) ")
  list(JOIN lines "\n" text)
  get_filename_component(name "${PAGE}" NAME)
  set(PAGE "${PLANTED}/${name}")
  file(WRITE "${PAGE}" "${text}\n")
endif()
foreach(device utf8 ascii)
  execute_process(COMMAND "${GROFF}" -man -T${device} -ww -z "${PAGE}"
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(DEFINED PLANTED)
    if(device STREQUAL "ascii")
      if(NOT warnings MATCHES "can't find special character")
        message(FATAL_ERROR "${PAGE}, without its fallbacks, renders in ASCII unreported")
      endif()
      message(STATUS "${PAGE}, without its fallbacks, is reported:\n${warnings}")
      return()
    endif()
  elseif(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${PAGE} for ${device}: groff reports:\n${warnings}")
  endif()
endforeach()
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
