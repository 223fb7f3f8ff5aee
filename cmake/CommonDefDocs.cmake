# The API reference: Doxygen over the public headers (cmake/Doxyfile.in),
# every warning an error, into build/<preset>/doc/html/ as part of every build
# where doxygen is installed (Debian's doxygen; without it there is no
# reference and nothing is said). The install puts it beside the README, in
# share/doc/CommonDef/html/; the -dev .deb has it in
# /usr/share/doc/libcommondef-dev/html/ (CommonDefPackaging.cmake).
find_program(COMMONDEF_DOXYGEN doxygen)
set(COMMONDEF_DOCS_HTML_DIR)
if(COMMONDEF_DOXYGEN)
  set(COMMONDEF_DOCS_HTML_DIR ${PROJECT_BINARY_DIR}/doc/html)
  configure_file(cmake/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_command(
    OUTPUT ${COMMONDEF_DOCS_HTML_DIR}/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${COMMONDEF_DOCS_HTML_DIR}
    COMMAND ${COMMONDEF_DOXYGEN} ${PROJECT_BINARY_DIR}/Doxyfile
    DEPENDS ${PROJECT_BINARY_DIR}/Doxyfile ${COMMONDEF_PUBLIC_HEADERS}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference (doxygen)"
    VERBATIM)
  add_custom_target(commondef_docs ALL DEPENDS ${COMMONDEF_DOCS_HTML_DIR}/index.html)
  if(WIN32)
    set(docs_component development)
  else()
    set(docs_component documentation)
  endif()
  # OPTIONAL: an install of the libraries alone (a build of their targets
  # only) goes without the reference.
  install(DIRECTORY ${COMMONDEF_DOCS_HTML_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html COMPONENT ${docs_component}
    OPTIONAL)
endif()
