# scalbf_add_emulated_launcher(TARGET): in a cross build, whose programs run
# under the toolchain file's emulator (CMAKE_CROSSCOMPILING_EMULATOR), writes
# NAME-emulated beside the executable TARGET's NAME: a shell script that runs
# it so with its arguments, for scripts that start the program themselves
# (scripts/slurm/submit.sh --verifier=..., bench/verifier_ratio.sh).
# Elsewhere it does nothing.
function(scalbf_add_emulated_launcher target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set(launcher_words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND launcher_words "'${word}' ")
  endforeach()
  get_target_property(folder ${target} BINARY_DIR)
  file(GENERATE OUTPUT ${folder}/$<TARGET_FILE_NAME:${target}>-emulated
    CONTENT "#!/bin/sh\nexec ${launcher_words}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
endfunction()
