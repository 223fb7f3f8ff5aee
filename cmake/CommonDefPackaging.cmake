# Release packages made by cpack from one build, of what the install puts
# into place (CommonDefInstall.cmake):
#
#   Windows  CommonDef-<version>-win32.zip (preset mingw) or
#            CommonDef-<version>-win64.zip (preset mingw64): everything,
#            under one top folder
#   Linux    CommonDef-<version>-Linux.tar.gz: everything, under one top folder
#            libcommondef1_<version>-<revision>_<arch>.deb: the shared
#            libraries (component runtime), installing into /usr
#            libcommondef-dev_<version>-<revision>_<arch>.deb: headers, the
#            .so links, the CMake package, the .pc files, the README
#            (component development), depending on libcommondef1 of the
#            same version
#            Both pass lintian; what they add for Debian (copyright, change
#            log, triggers, lintian overrides) is in packaging/debian/.
#
#   cpack --config build/<preset>/CPackConfig.cmake
#
# scripts/package-check.sh builds them and checks their contents against
# packaging/.
set(CPACK_PACKAGE_NAME CommonDef)
set(CPACK_PACKAGE_VENDOR CommonDef)
# The Maintainer of the .deb packages; a release build names its own. The
# default's domain is reserved (.invalid): no mail reaches it.
set(COMMONDEF_PACKAGE_CONTACT "CommonDef maintainers <maintainers@commondef.invalid>"
  CACHE STRING "Maintainer named in the release packages: Name <address>")
set(CPACK_PACKAGE_CONTACT "${COMMONDEF_PACKAGE_CONTACT}")
set(CPACK_VERBATIM_VARIABLES ON)
# The libraries of a release carry no debug information.
set(CPACK_STRIP_FILES ON)

# The same commit gives the same packages, byte for byte, wherever, whenever
# and by whomever they are built. Every time in them (each member's, the
# change log's, and the header of each DLL that cpack strips) is the source
# date: SOURCE_DATE_EPOCH when it is set at configure, else the time of the
# commit checked out, else (a tree that is not a git checkout of its own) the
# fixed date below, 2026-01-01 00:00:00 UTC. A new commit configures again.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(COMMONDEF_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(COMMONDEF_SOURCE_DATE_EPOCH 1767225600)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                            --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_paths RESULT_VARIABLE git_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_status EQUAL 0)
      string(REPLACE "\n" ";" git_paths "${git_paths}")
      list(GET git_paths 0 git_toplevel)
      list(GET git_paths 1 git_head_log)
      file(REAL_PATH ${PROJECT_SOURCE_DIR} source_dir)
      if(git_toplevel STREQUAL source_dir)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
          WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
          OUTPUT_VARIABLE COMMONDEF_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_head_log})
      endif()
    endif()
  endif()
endif()
# cpack reads the source date and UTC as its time zone (ZIP entries hold
# local times) from the environment; packaging/cpack-environment.cmake sets
# them there.
set(CPACK_COMMONDEF_SOURCE_DATE_EPOCH ${COMMONDEF_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-environment.cmake)
# Folders that the install makes on its way get the same permissions whatever
# the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
# be installed side by side. Only the runtime and development components
# become packages; the archives (one full install each) take every component.
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE commondef)
# The packaging's own revision, after the version: 1.0.0-1. It counts up when
# the packages change and the library does not.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcommondef${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcommondef-dev)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The first line is the synopsis; Debian keeps it and every line below it
# within 80 characters.
set(description_body
  "CommonDef is a C++17 shared library that every module of one host\n"
  "application loads into the same process: context records stamped with\n"
  "small reusable identifiers, one GUID translation table, a registry of\n"
  "plugin libraries and two process-wide value holders.\n"
  "\n")
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "shared context records, GUID table and plugin registry (libraries)\n"
  ${description_body}
  "This package holds the shared libraries libCommonDef.so.${PROJECT_VERSION_MAJOR} and\n"
  "libLogUtility.so.${PROJECT_VERSION_MAJOR}.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "shared context records, GUID table and plugin registry (development)\n"
  ${description_body}
  "This package holds what a host builds with: the headers in\n"
  "/usr/include/CommonDef/, the libCommonDef.so and libLogUtility.so links,\n"
  "the CMake package (find_package(CommonDef)) and the pkg-config files.")
# Depends from what the libraries link (libc6, libstdc++6, libgcc-s1); a
# shlibs file, so that what links the libraries depends on this version or
# later; ldconfig through Debian's trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS
  ${PROJECT_SOURCE_DIR}/packaging/debian/use-ldconfig-trigger.cmake
  ${PROJECT_SOURCE_DIR}/packaging/reproducible-archives.cmake)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each .deb's documents in /usr/share/doc/<package>/: the copyright file, and
# a Debian change log made from the version. Only the .deb packages take
# them (EXCLUDE_FROM_ALL keeps them out of a full install and the archive).
if(NOT WIN32)
  find_program(COMMONDEF_GZIP gzip REQUIRED)
  # string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH holds, if set.
  set(configure_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${COMMONDEF_SOURCE_DATE_EPOCH})
  string(TIMESTAMP COMMONDEF_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${configure_source_date_epoch}")
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  configure_file(packaging/debian/copyright.in ${debian_dir}/copyright @ONLY)
  configure_file(packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)
  execute_process(COMMAND ${COMMONDEF_GZIP} -9 --no-name --force --keep ${debian_dir}/changelog
    COMMAND_ERROR_IS_FATAL ANY)
  foreach(component runtime development)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    install(FILES ${debian_dir}/copyright DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${debian_dir}/changelog.gz DESTINATION ${docdir} RENAME changelog.Debian.gz
      COMPONENT ${component} EXCLUDE_FROM_ALL)
    # What lintian reports that does not apply here, each with its reason.
    install(FILES packaging/debian/${package}.lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}
    COMPONENT development EXCLUDE_FROM_ALL)
  if(COMMONDEF_DOCS_HTML_DIR)
    install(DIRECTORY ${COMMONDEF_DOCS_HTML_DIR}/
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}/html
      COMPONENT development EXCLUDE_FROM_ALL OPTIONAL)
  endif()
endif()

include(CPack)
