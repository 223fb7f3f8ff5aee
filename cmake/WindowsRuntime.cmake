# MinGW programs load the compiler's runtime DLLs at start-up. Copy them into
# the output folder once at configure time so that every program, test and
# plugin fixture finds them beside itself. Linking the runtime statically is
# not an option: each module would then carry its own unwinder, and an
# exception thrown in CommonDef.dll could not be caught by the host.
if(MINGW)
  foreach(runtime_dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
      OUTPUT_VARIABLE runtime_path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(FATAL_ERROR "MinGW runtime ${runtime_dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    file(COPY "${runtime_path}" DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  endforeach()
endif()
