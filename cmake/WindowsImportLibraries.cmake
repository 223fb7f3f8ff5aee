# Import libraries for hosts built with other Windows toolchains. Besides the
# MinGW import libraries (lib<name>.dll.a), the Windows install carries for
# CommonDef and LogUtility:
#
#   lib/<name>.def   the exported names, made at build time from the pinned
#                    export list abi/<name>.<win32|win64>.symbols (MSVC users
#                    can run `lib /def:<name>.def /machine:x86` or `/machine:x64`
#                    themselves)
#   lib/<name>.lib   an MSVC-format import library made from that .def by
#                    llvm-dlltool; its objects link with /safeseh, which a
#                    MinGW .dll.a does not
#
# Included by the top level on every platform; does nothing but on Windows.
# The same file writes a .def when run as a script:
#
#   cmake -DSYMBOLS=<list> -DDLL=<name>.dll -DOUTPUT=<file> -P WindowsImportLibraries.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  # A list line holds the exported name first; anything after the first blank
  # is the readable form. Lines starting with # are comments.
  file(STRINGS "${SYMBOLS}" lines REGEX "^[^#]")
  set(exports "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t].*$" "" name "${line}")
    string(APPEND exports "    ${name}\n")
  endforeach()
  get_filename_component(list_name "${SYMBOLS}" NAME)
  file(WRITE "${OUTPUT}.new"
    "; What ${DLL} exports, written from abi/${list_name} at build time.\nLIBRARY ${DLL}\nEXPORTS\n${exports}")
  file(RENAME "${OUTPUT}.new" "${OUTPUT}")
  return()
endif()

if(NOT WIN32)
  return()
endif()

find_program(COMMONDEF_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED
  DOC "llvm-dlltool, which makes the MSVC-format import libraries")

set(commondef_import_files)
foreach(library CommonDef LogUtility)
  set(symbols ${PROJECT_SOURCE_DIR}/abi/${library}.${COMMONDEF_WINDOWS_PLATFORM}.symbols)
  set(def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${library}.def)
  set(import_library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${library}.lib)
  add_custom_command(OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DSYMBOLS=${symbols} -DDLL=${library}.dll -DOUTPUT=${def}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${symbols} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Writing ${library}.def from abi/${library}.${COMMONDEF_WINDOWS_PLATFORM}.symbols"
    VERBATIM)
  add_custom_command(OUTPUT ${import_library}
    COMMAND ${COMMONDEF_DLLTOOL} -m ${COMMONDEF_DLLTOOL_MACHINE} -d ${def} -l ${import_library}
    DEPENDS ${def}
    COMMENT "Making the MSVC-format import library ${library}.lib"
    VERBATIM)
  list(APPEND commondef_import_files ${def} ${import_library})
endforeach()
add_custom_target(CommonDefImportLibraries ALL DEPENDS ${commondef_import_files})
# The libraries are installed with them, so building either target makes them.
add_dependencies(CommonDef CommonDefImportLibraries)
add_dependencies(LogUtility CommonDefImportLibraries)
install(FILES ${commondef_import_files} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
