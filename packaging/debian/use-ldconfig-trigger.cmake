# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/CommonDefPackaging.cmake). CPack writes a postinst and a postrm that
# call ldconfig into every .deb that holds a shared library in /usr/lib;
# Debian runs ldconfig through its trigger instead (the triggers file beside
# this one, in libcommondef1). This takes those two scripts out of each .deb
# and builds it again; a script that does more than call ldconfig stops it.
#
# dpkg-deb builds the same bytes from the same tree: members sorted, owned by
# root, their times the source date (SOURCE_DATE_EPOCH, which
# packaging/cpack-environment.cmake has set), one compressor thread whatever
# the machine. The tree's permissions are made what they would be under
# umask 022 (dpkg-deb -R makes its folders with the umask's).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(READ "${tree}/DEBIAN/${script}" text)
    string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi|[ \t\n]" "" rest "${text}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "${package}: its ${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  execute_process(COMMAND chmod -R u+rw,go=u-w "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group --threads-max=1 --build "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
