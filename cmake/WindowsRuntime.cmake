# MinGW programs load the compiler's runtime DLLs at start-up. Copy them into
# the output folder once at configure time so that every program, test and
# plugin fixture finds them beside itself. Linking the runtime statically is
# not an option: each module would then carry its own unwinder, and an
# exception thrown in CommonDef.dll could not be caught by the host.
# The copies are made without debug sections (the toolchain ships
# libstdc++-6.dll at about 21 MB, most of it DWARF) and, as CommonDef's own
# DLLs, with no time in their headers (strip would write the time of the
# copy; it takes SOURCE_DATE_EPOCH instead); the toolchain's own files stay as
# they are. COMMONDEF_RUNTIME_DLLS holds the copies' full paths (the
# install takes them, the scripts read them from commondef-env.sh,
# cmake/ScriptEnvironment.cmake).
#
# Their licence notices go with them: COMMONDEF_RUNTIME_LICENSES holds the
# copyright file of each Debian package that ships one of the DLLs, and the
# GPL-3 text those files refer to (the GCC runtime's licence, with its
# runtime library exception).
#
# The programs run under Wine (the toolchain's emulator) in the project's own
# prefix in the build folder (build/mingw/wineprefix for the preset mingw,
# build/mingw64/wineprefix for mingw64).
# COMMONDEF_WINE_ENVIRONMENT holds the variables that select it; CTest runs
# every program with them through scripts/wine-run.sh (the start without
# address-space randomisation that Wine needs, its error messages into
# wine-errors.log), and scripts/wine-session.sh exports the same.
set(COMMONDEF_RUNTIME_DLLS)
set(COMMONDEF_RUNTIME_LICENSES)
set(COMMONDEF_WINE_ENVIRONMENT)
if(MINGW)
  if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "no strip program for ${CMAKE_CXX_COMPILER} (CMAKE_STRIP)")
  endif()
  find_program(COMMONDEF_DPKG_QUERY dpkg-query)
  file(MAKE_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  foreach(runtime_dll ${COMMONDEF_UNWIND_DLL} libstdc++-6.dll libwinpthread-1.dll)
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
      OUTPUT_VARIABLE runtime_path
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(FATAL_ERROR "MinGW runtime ${runtime_dll} not found by ${CMAKE_CXX_COMPILER}")
    endif()
    file(REAL_PATH "${runtime_path}" runtime_path)
    set(runtime_copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${runtime_dll}")
    if(NOT EXISTS "${runtime_copy}" OR "${runtime_path}" IS_NEWER_THAN "${runtime_copy}")
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${CMAKE_STRIP} --strip-debug -o "${runtime_copy}" "${runtime_path}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND COMMONDEF_RUNTIME_DLLS "${runtime_copy}")

    if(COMMONDEF_DPKG_QUERY)
      execute_process(COMMAND ${COMMONDEF_DPKG_QUERY} --search "${runtime_path}"
        OUTPUT_VARIABLE owner RESULT_VARIABLE owner_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REGEX REPLACE ":.*" "" owner "${owner}")
      if(owner_status EQUAL 0 AND EXISTS /usr/share/doc/${owner}/copyright)
        set(license_copy "${PROJECT_BINARY_DIR}/licenses/${owner}.copyright")
        configure_file(/usr/share/doc/${owner}/copyright "${license_copy}" COPYONLY)
        list(APPEND COMMONDEF_RUNTIME_LICENSES "${license_copy}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES COMMONDEF_RUNTIME_LICENSES)
  if(COMMONDEF_RUNTIME_LICENSES AND EXISTS /usr/share/common-licenses/GPL-3)
    list(APPEND COMMONDEF_RUNTIME_LICENSES /usr/share/common-licenses/GPL-3)
  endif()
  if(NOT COMMONDEF_RUNTIME_LICENSES)
    message(WARNING "The licence notices of the MinGW runtime DLLs were not found (Debian's "
      "/usr/share/doc/<package>/copyright): the install and the ZIP go without them.")
  endif()
endif()
if(MINGW AND CMAKE_CROSSCOMPILING_EMULATOR)
  # Wine takes "," between the DLLs that share one override. Of Wine's own
  # messages only errors are on, and scripts/wine-run.sh, which starts every
  # program, moves them into wine-errors.log in the build folder.
  set(COMMONDEF_WINE_ENVIRONMENT
    WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix
    WINEARCH=${COMMONDEF_WINEARCH}
    WINEDEBUG=-all,err+all
    WINEDLLOVERRIDES=winedbg.exe,mscoree,mshtml=d
    COMMONDEF_WINE_LOG=${PROJECT_BINARY_DIR}/wine-errors.log)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${COMMONDEF_WINE_ENVIRONMENT}
    ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
