# Generates the verifier for MODEL with spin, compiles it with CC, and runs a
# full safety search (assertions and invalid end states), once for each
# barrier kind in VARIANTS: process-wide (the process-wide barrier) and
# FALLBACK (fences on both sides); both unless VARIANTS names fewer, for a
# model of what exists only with one of them. Fails unless every search
# finishes with no error. COLLAPSE compresses the stored states (some twenty
# million of them for the read-write lock's handshake with the process-wide
# barrier).
function(run_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(step_output "${output}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED VARIANTS)
  set(VARIANTS process-wide FALLBACK)
endif()

foreach(variant IN LISTS VARIANTS)
  if(NOT variant MATCHES "^(process-wide|FALLBACK)$")
    message(FATAL_ERROR "unknown model variant ${variant}")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  if(variant STREQUAL "FALLBACK")
    run_step(${SPIN} -a -DFALLBACK ${MODEL})
  else()
    run_step(${SPIN} -a ${MODEL})
  endif()
  run_step(${CC} -O2 -DSAFETY -DCOLLAPSE -o pan pan.c)
  run_step(./pan -m3000000)
  message("${variant}:\n${step_output}")
  if(NOT step_output MATCHES "errors: 0")
    message(FATAL_ERROR "the model check (${variant}) found an error")
  endif()
  if(step_output MATCHES "max search depth too small")
    message(FATAL_ERROR "the model check (${variant}) was cut off: raise -m")
  endif()
endforeach()
