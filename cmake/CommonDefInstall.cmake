# Installation: the public headers in include/CommonDef/, CommonDef and
# LogUtility (shared library with its version links, or DLL in bin/ beside
# the MinGW runtime DLLs it imports, with its import library in lib/), a CMake
# package (find_package(CommonDef CONFIG) gives CommonDef::CommonDef and
# CommonDef::LogUtility) and pkg-config files, both of which put
# include/CommonDef/ on the host's include path.
#
# Three install components (two on Windows), which the packages split by
# (CommonDefPackaging.cmake):
#   runtime        what a host ships: the shared libraries or DLLs, and on
#                  Windows the runtime DLLs and their licence notices
#   development    what a host builds with: headers, import libraries and
#                  the .so link, the CMake package, the .pc files (and on
#                  Windows the README and the API reference)
#   documentation  not on Windows: the README and the API reference
#                  (CommonDefDocs.cmake), in share/doc/CommonDef/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COMMONDEF_PUBLIC_HEADERS
  include/CommonDef.h
  include/CommonDefContext.h
  include/CommonDefExport.h
  include/CommonDefGuid.h
  include/CommonDefPlugin.h
  include/CommonDefSettings.h
  include/LogUtility.h
  ${COMMONDEF_GENERATED_INCLUDE_DIR}/CommonDefVersion.h)
# A folder of their own: LogUtility.h alone in /usr/include would clash.
set(COMMONDEF_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/CommonDef)

foreach(library CommonDef LogUtility)
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${COMMONDEF_INSTALL_INCLUDEDIR}>)
  commondef_shipped_build(${library})
endforeach()
# libCommonDef finds the libLogUtility beside it, installed and in the build
# tree alike. Built with that run path, not with the build tree's: to rewrite
# a build tree's run path in place at install, CMake pads it with ':', an
# empty element that the dynamic loader reads as the current directory, so a
# library planted in whatever folder the host runs in would be loaded
# (scripts/runpath-check.sh looks at every ELF file of a build).
if(NOT WIN32)
  set_target_properties(CommonDef PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endif()

install(TARGETS CommonDef LogUtility
  EXPORT CommonDefTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The DLLs load the compiler's runtime DLLs (WindowsRuntime.cmake) from their
# own folder; a host ships them together.
install(FILES ${COMMONDEF_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${COMMONDEF_RUNTIME_LICENSES} DESTINATION licenses COMPONENT runtime)
install(FILES ${COMMONDEF_PUBLIC_HEADERS} DESTINATION ${COMMONDEF_INSTALL_INCLUDEDIR} COMPONENT development)

set(COMMONDEF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CommonDef)
install(EXPORT CommonDefTargets
  NAMESPACE CommonDef::
  DESTINATION ${COMMONDEF_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/CommonDefConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CommonDefConfig.cmake
  INSTALL_DESTINATION ${COMMONDEF_CMAKE_DIR})
# Same major version, and the same pointer width: a 64-bit project does not
# take the 32-bit package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CommonDefConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/CommonDefConfig.cmake
    ${PROJECT_BINARY_DIR}/CommonDefConfigVersion.cmake
  DESTINATION ${COMMONDEF_CMAKE_DIR}
  COMPONENT development)

# The .pc files locate the prefix relative to themselves, so an installed
# tree can be moved.
file(RELATIVE_PATH COMMONDEF_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(package CommonDef LogUtility)
  configure_file(cmake/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endforeach()

# A Windows package opens with its README; elsewhere it goes with the
# documentation, in a component of its own: each .deb carries its documents
# in its own folder instead (CommonDefPackaging.cmake).
if(WIN32)
  install(FILES README.md DESTINATION . COMPONENT development)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
endif()
