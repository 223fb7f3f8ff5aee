# Writes commondef-env.sh into the build folder: what the scripts share with
# this build, as bash arrays, so that each list is written once, in the CMake
# file that uses it.
#
#   commondef_public_headers    the installed headers' file names (CommonDefInstall.cmake)
#   commondef_runtime_dlls      MinGW: the compiler's runtime DLLs, full paths (WindowsRuntime.cmake)
#   commondef_wine_environment  MinGW: NAME=value of the Wine variables (WindowsRuntime.cmake)
#
# scripts/consumer-check.sh, scripts/import-check.sh and scripts/wine-session.sh
# source it.
function(commondef_write_script_environment file)
  set(public_headers ${COMMONDEF_PUBLIC_HEADERS})
  list(TRANSFORM public_headers REPLACE "^.*/" "")
  set(runtime_dlls ${COMMONDEF_RUNTIME_DLLS})
  set(wine_environment ${COMMONDEF_WINE_ENVIRONMENT})
  set(content "# Written by CMake (cmake/ScriptEnvironment.cmake); sourced by scripts/.\n")
  foreach(array public_headers runtime_dlls wine_environment)
    set(words)
    foreach(value IN LISTS ${array})
      string(APPEND words " '${value}'")
    endforeach()
    string(APPEND content "commondef_${array}=(${words} )\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
endfunction()

commondef_write_script_environment(${PROJECT_BINARY_DIR}/commondef-env.sh)
