# Installation: the public headers, CommonDef and LogUtility (shared library
# with its version links, or DLL in bin/ with its import library in lib/), a
# CMake package (find_package(CommonDef CONFIG) gives CommonDef::CommonDef
# and CommonDef::LogUtility) and pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COMMONDEF_PUBLIC_HEADERS
  include/CommonDef.h
  include/CommonDefContext.h
  include/CommonDefExport.h
  include/CommonDefGuid.h
  include/CommonDefPlugin.h
  include/CommonDefSettings.h
  include/LogUtility.h)

foreach(library CommonDef LogUtility)
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
# An installed libCommonDef finds the libLogUtility beside it.
if(NOT WIN32)
  set_target_properties(CommonDef PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS CommonDef LogUtility
  EXPORT CommonDefTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${COMMONDEF_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(COMMONDEF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CommonDef)
install(EXPORT CommonDefTargets
  NAMESPACE CommonDef::
  DESTINATION ${COMMONDEF_CMAKE_DIR})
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
  DESTINATION ${COMMONDEF_CMAKE_DIR})

# The .pc files locate the prefix relative to themselves, so an installed
# tree can be moved.
file(RELATIVE_PATH COMMONDEF_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(package CommonDef LogUtility)
  configure_file(cmake/${package}.pc.in ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
