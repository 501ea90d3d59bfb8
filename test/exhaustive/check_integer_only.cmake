# Checks that the verifier's model needs no floating point: its entry points
# (model_integer_only.cpp), compiled with floating point taken away from the
# compiler, must build, define all three, and call nothing but integer
# helpers and the few functions below.  Where the compiler refuses a
# floating-point type or operation, the build fails; where it turns them into
# calls of software floating point (__mulsf3, __aeabi_fmul, ...), those are
# undefined symbols of the object.  Either fails the check, naming it.  A
# symbol of any other name fails it too: this script does not guess what an
# unknown function computes.
#   OBJECT      the object file to read
#   NM          the toolchain's nm
#   BUILD_DIR, BUILD_TARGET, CONFIG
#               if BUILD_TARGET is set, first build it (the object's target) in
#               BUILD_DIR: the planted fault's object, not part of the build
#   REASON      if set, the check cannot run in this build: say why and skip
cmake_minimum_required(VERSION 3.25)

if(DEFINED REASON AND NOT REASON STREQUAL "")
  message(NOTICE "SKIPPED: ${REASON}")
  return()
endif()

if(DEFINED BUILD_TARGET AND NOT BUILD_TARGET STREQUAL "")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${BUILD_TARGET}"
                          --config "${CONFIG}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REGEX MATCH "[^\n]*error[^\n]*" first_error "${output}")
    message(FATAL_ERROR "the model's code needs floating point: the compiler, with floating "
                        "point taken away, refused it: ${first_error}")
  endif()
endif()

execute_process(COMMAND "${NM}" "${OBJECT}" RESULT_VARIABLE status
                OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${OBJECT}: ${error}")
endif()

# The entry points, defined in the object's text: without them it checks
# nothing.
foreach(entry scalbf_model_outcome scalbf_model_fixed_x scalbf_model_fixed_fn)
  if(NOT symbols MATCHES "[ \t][TtWwDd] \\.?${entry}\n")
    message(FATAL_ERROR "${OBJECT} defines no ${entry}: not the model's object")
  endif()
endforeach()

# What the model may call: the C library's abort, memset and memcpy (which
# the compiler may call to fill and copy its tables), integer helpers of the
# compiler's run-time library (their names end in an integer mode: qi, hi,
# si, di, ti), ARM's integer helpers and unwinding, and what the ABI and the
# undefined-behaviour sanitizer link to.
set(allowed
  "abort" "memset" "memcpy" "memmove"
  "_GLOBAL_OFFSET_TABLE_" "\\.TOC\\." "_gp_disp" "__tls_get_addr"
  "__stack_chk_fail" "__stack_chk_guard" "__stack_chk_fail_local"
  "__gxx_personality_v0" "_Unwind_Resume"
  "__[a-z]+(qi|hi|si|di|ti)[2-4]"
  "__aeabi_(u?idiv|u?idivmod|u?ldivmod|llsl|llsr|lasr|lmul|lcmp|ulcmp|mem(cpy|move|set|clr)[48]?|unwind_cpp_pr[0-2])"
  "__ubsan_handle_[a-z0-9_]+")
list(JOIN allowed "|" allowed)

string(REGEX MATCHALL "[ \t]U [^\n]+" undefined "${symbols}")
set(refused "")
foreach(line IN LISTS undefined)
  string(REGEX REPLACE "^[ \t]U " "" name "${line}")
  # A sanitizer's handler of a floating-point conversion is floating point.
  if(NOT name MATCHES "^(${allowed})$" OR name MATCHES "float")
    list(APPEND refused "${name}")
  endif()
endforeach()
if(refused)
  list(JOIN refused ", " refused)
  message(FATAL_ERROR "the model's code calls ${refused}: floating point done in software, or "
                      "a function this check does not know to be free of it")
endif()
message(STATUS "${OBJECT}: integer code only, calling nothing but integer helpers")
