# The version a host can see, made from the project version in one place:
#
#   CommonDefVersion.h   public header written into the build tree
#                        (COMMONDEF_GENERATED_INCLUDE_DIR), installed with the
#                        other headers; CommonDef.h includes it
#   VERSIONINFO          Windows: the resource of each DLL, which Explorer's
#                        file properties and GetFileVersionInfo show
#
# The library targets put COMMONDEF_GENERATED_INCLUDE_DIR on their include
# path (CommonDefLibrary.cmake, src/log).
set(COMMONDEF_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CommonDefVersion.h.in
  ${COMMONDEF_GENERATED_INCLUDE_DIR}/CommonDefVersion.h @ONLY)

if(WIN32)
  enable_language(RC)
endif()

# commondef_version_resource(<target> <description>)
# Windows: compiles a VERSIONINFO resource into the DLL <target>, with
# <description> as its FileDescription. Elsewhere nothing.
function(commondef_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(COMMONDEF_RC_TARGET ${target})
  set(COMMONDEF_RC_FILE_NAME ${target}.dll)
  set(COMMONDEF_RC_DESCRIPTION "${description}")
  set(resource ${PROJECT_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CommonDefVersion.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
