# Writes the records that the merge tests read, into DIR, and checks what one
# of them says against the files and the run it describes.
#   COMMAND         scalbf-exhaustive, after the cross-compiling emulator if
#                   any (|-separated)
#   PLANTED         scalbf-exhaustive-planted, likewise
#   LIBRARY         the library file the programs load; SONAME its file name
#   EMULATED        whether COMMAND runs under an emulator
#   OTHER_EMULATOR  an emulator that runs COMMAND's own binaries, or empty
#   DIR             the folder to fill
# Records: shard-I.json (I = 0, 1, 2 of one plan) and copy-of-shard-1.json;
# the same plan's shard 2 as other-plan-2.json (another plan),
# other-library-2.json (a copy of the library that differs in one byte),
# other-verifier-2.json (checked by another program) and emulated-2.json
# (under OTHER_EMULATOR); many-0.json, shard 0 of 2000; submitted-I.json,
# the three shards as Slurm submission 41 runs them; truncated.json,
# not-a-record.json, planted.json; stale/, with a record and a temporary file
# left by an unfinished write.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" command "${COMMAND}")
string(REPLACE "|" ";" planted "${PLANTED}")
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(plan --x=1.5 --rounding=downward --stride=65537 --threads=2)

function(run expected_status)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "${ARGN}: exit status ${status}, expected ${expected_status}\n${out}${err}")
  endif()
endfunction()

foreach(shard 0 1 2)
  run(0 ${command} ${plan} --shard=${shard}/3 --record=${DIR}/shard-${shard}.json)
endforeach()
file(COPY_FILE "${DIR}/shard-1.json" "${DIR}/copy-of-shard-1.json")
run(0 ${command} --x=1.5 --rounding=upward --stride=65537 --shard=2/3
    --record=${DIR}/other-plan-2.json)
file(MAKE_DIRECTORY "${DIR}/other-library")
# Bytes past the end of an ELF file change its digest, not what it loads.
file(COPY_FILE "${LIBRARY}" "${DIR}/other-library/${SONAME}")
file(APPEND "${DIR}/other-library/${SONAME}" "\n")
# The copy goes first in the loader's path; an emulator that sets the
# program's LD_LIBRARY_PATH itself (qemu's -E) gets it there.
set(other_command ${command})
list(FILTER other_command INCLUDE REGEX "^LD_LIBRARY_PATH=")
if(other_command)
  set(other_command ${command})
  list(TRANSFORM other_command REPLACE "^LD_LIBRARY_PATH=" "LD_LIBRARY_PATH=${DIR}/other-library:")
else()
  set(other_command ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${DIR}/other-library ${command})
endif()
run(0 ${other_command} ${plan} --shard=2/3 --record=${DIR}/other-library-2.json)
run(0 ${planted} unchanged ${plan} --shard=2/3 --record=${DIR}/other-verifier-2.json)
if(OTHER_EMULATOR)
  run(0 ${OTHER_EMULATOR} ${command} ${plan} --shard=2/3 --record=${DIR}/emulated-2.json)
endif()
run(0 ${command} ${plan} --shard=0/2000 --record=${DIR}/many-0.json)
foreach(shard 0 1 2)
  run(0 ${command} ${plan} --shard=${shard}/3 --submission=41 --record=${DIR}/submitted-${shard}.json)
endforeach()
file(READ "${DIR}/shard-1.json" shard_1)
string(SUBSTRING "${shard_1}" 0 200 truncated)
file(WRITE "${DIR}/truncated.json" "${truncated}")
file(WRITE "${DIR}/not-a-record.json" "{\"passed\": 1, \"failed\": 0}\n")
run(1 ${planted} quiet-domain-error --fn=2.5 --stride=4099 --threads=2
    --record=${DIR}/planted.json)
file(MAKE_DIRECTORY "${DIR}/stale")
file(COPY_FILE "${DIR}/shard-0.json" "${DIR}/stale/shard-0.json")
file(COPY_FILE "${DIR}/shard-1.json" "${DIR}/stale/.shard-1.json.Ab12Cd")

# shard-1.json: the shard, its calls, and the files it names.
set(failures "")
macro(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    string(APPEND failures "${what}: '${actual}', expected '${expected}'\n")
  endif()
endmacro()
string(JSON format GET "${shard_1}" format)
string(JSON index GET "${shard_1}" shard index)
string(JSON first GET "${shard_1}" shard first)
string(JSON end GET "${shard_1}" shard end)
string(JSON passed GET "${shard_1}" passed)
string(JSON failed GET "${shard_1}" failed)
string(JSON shards GET "${shard_1}" plan shards)
string(JSON calls GET "${shard_1}" plan calls)
string(JSON path GET "${shard_1}" library path)
string(JSON digest GET "${shard_1}" library sha256)
string(JSON ident GET "${shard_1}" library ident)
string(JSON emulator TYPE "${shard_1}" emulator)
expect(format "${format}" scalbf-exhaustive-record)
expect("shard index" "${index}" 1)
expect("shard calls" "${first}..${end}" 21845..43690)
expect("passed, failed" "${passed}, ${failed}" "21845, 0")
expect("plan" "${shards} shards, ${calls} calls" "3 shards, 65536 calls")
file(REAL_PATH "${LIBRARY}" library_file)
file(REAL_PATH "${path}" path_file)
expect("library path" "${path_file}" "${library_file}")
file(SHA256 "${LIBRARY}" sum)
expect("library sha256" "${digest}" "${sum}")
if(NOT ident MATCHES "^\\$Id: e_scalbf\\.cpp .* \\$$")
  string(APPEND failures "library ident: '${ident}'\n")
endif()
foreach(file verifier c_library loader)
  string(JSON file_path GET "${shard_1}" ${file} path)
  string(JSON file_digest GET "${shard_1}" ${file} sha256)
  # The emulated program's paths are the target's, under the emulator's prefix.
  if(NOT EMULATED)
    file(SHA256 "${file_path}" file_sum)
    expect("${file} sha256" "${file_digest}" "${file_sum}")
  elseif(NOT file_digest MATCHES "^[0-9a-f]+$")
    string(APPEND failures "${file}: no sha256\n")
  endif()
endforeach()
if(EMULATED)
  expect("emulator" "${emulator}" OBJECT)
  string(JSON emulator_path GET "${shard_1}" emulator path)
  string(JSON emulator_digest GET "${shard_1}" emulator sha256)
  string(JSON emulator_version GET "${shard_1}" emulator version)
  file(SHA256 "${emulator_path}" emulator_sum)
  expect("emulator sha256" "${emulator_digest}" "${emulator_sum}")
  if(NOT emulator_version MATCHES "version")
    string(APPEND failures "emulator version: '${emulator_version}'\n")
  endif()
else()
  expect("emulator" "${emulator}" NULL)
endif()
file(READ "${DIR}/other-library-2.json" other)
string(JSON other_digest GET "${other}" library sha256)
if(other_digest STREQUAL digest)
  string(APPEND failures "the copy of the library was not the file loaded\n")
endif()
# planted.json: the mismatches it counted and the first of them.
file(READ "${DIR}/planted.json" planted_record)
string(JSON planted_failed GET "${planted_record}" failed)
string(JSON first_mismatch GET "${planted_record}" first_mismatches 0)
if(planted_failed EQUAL 0 OR NOT first_mismatch MATCHES "^mismatch: x=0x")
  string(APPEND failures "planted.json: ${planted_failed} failed, first '${first_mismatch}'\n")
endif()
# Nothing but whole records is left behind.
file(GLOB leftovers "${DIR}/.*")
expect("temporary files left" "${leftovers}" "")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
