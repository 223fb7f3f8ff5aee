# Generates the verifier for MODEL with spin, compiles it with CC, and runs a
# full safety search (assertions and invalid end states); fails unless the
# search finishes with no error.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(step_output "${output}" PARENT_SCOPE)
endfunction()

run_step(${SPIN} -a ${MODEL})
run_step(${CC} -O2 -DSAFETY -o pan pan.c)
run_step(./pan -m100000)
message("${step_output}")
if(NOT step_output MATCHES "errors: 0")
  message(FATAL_ERROR "the model check found an error")
endif()
if(step_output MATCHES "max search depth too small")
  message(FATAL_ERROR "the search was cut off: raise -m")
endif()
