# Release packages made by cpack from one build, of what the install puts
# into place (CommonDefInstall.cmake):
#
#   Windows  CommonDef-<version>-win32.zip: everything, under one top folder
#   Linux    CommonDef-<version>-Linux.tar.gz: everything, under one top folder
#            libcommondef1_<version>_<arch>.deb: the shared libraries
#            (component runtime), installing into /usr
#            libcommondef-dev_<version>_<arch>.deb: headers, the .so links,
#            the CMake package, the .pc files, the README (component
#            development), depending on libcommondef1 of the same version
#
#   cpack --config build/<preset>/CPackConfig.cmake
#
# scripts/package-check.sh builds them and checks their contents against
# packaging/.
set(CPACK_PACKAGE_NAME CommonDef)
set(CPACK_PACKAGE_VENDOR CommonDef)
# The Maintainer of the .deb packages; a release build names its own.
set(COMMONDEF_PACKAGE_CONTACT "CommonDef maintainers" CACHE STRING "Maintainer named in the release packages")
set(CPACK_PACKAGE_CONTACT "${COMMONDEF_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Context records, GUID translation, plugin registry and value holders shared by a host's modules")
set(CPACK_VERBATIM_VARIABLES ON)
# The libraries of a release carry no debug information.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${COMMONDEF_WINDOWS_PLATFORM})
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})

# The .deb packages, split as Debian splits a library: the runtime package
# is named after the SONAME's major version, so that two major versions can
# be installed side by side.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcommondef${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "The shared libraries libCommonDef.so.${PROJECT_VERSION_MAJOR} and libLogUtility.so.${PROJECT_VERSION_MAJOR}.")
# Depends from what the libraries link (libc6, libstdc++6, libgcc-s1).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcommondef-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Headers (include/CommonDef/), the libCommonDef.so and libLogUtility.so links, the CMake package (find_package(CommonDef)) and the pkg-config files.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

include(CPack)
