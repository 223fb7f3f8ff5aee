# MinGW programs load the compiler's runtime DLLs at start-up. Copy them into
# the output folder once at configure time so that every program, test and
# plugin fixture finds them beside itself. Linking the runtime statically is
# not an option: each module would then carry its own unwinder, and an
# exception thrown in CommonDef.dll could not be caught by the host.
# COMMONDEF_RUNTIME_DLLS holds their full paths (the scripts read them from
# commondef-env.sh, cmake/ScriptEnvironment.cmake).
#
# The programs run under Wine (the toolchain's emulator) in the project's own
# prefix in the build folder (build/mingw/wineprefix for the preset mingw,
# build/mingw64/wineprefix for mingw64).
# COMMONDEF_WINE_ENVIRONMENT holds the variables that select it; CTest runs
# every program with them, and scripts/wine-session.sh exports the same.
set(COMMONDEF_RUNTIME_DLLS)
set(COMMONDEF_WINE_ENVIRONMENT)
if(MINGW)
  foreach(runtime_dll ${COMMONDEF_UNWIND_DLL} libstdc++-6.dll libwinpthread-1.dll)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
      OUTPUT_VARIABLE runtime_path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(FATAL_ERROR "MinGW runtime ${runtime_dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    file(COPY "${runtime_path}" DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    list(APPEND COMMONDEF_RUNTIME_DLLS "${runtime_path}")
  endforeach()
endif()
if(MINGW AND CMAKE_CROSSCOMPILING_EMULATOR)
  # Wine takes "," between the DLLs that share one override.
  set(COMMONDEF_WINE_ENVIRONMENT
    WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix
    WINEARCH=${COMMONDEF_WINEARCH}
    WINEDEBUG=-all
    WINEDLLOVERRIDES=winedbg.exe,mscoree,mshtml=d)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${COMMONDEF_WINE_ENVIRONMENT} ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
