# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS, set in
# cmake/CommonDefPackaging.cmake). cpack's archive writer takes the members
# in the order the file system lists them, owned by whoever builds, with the
# permissions the umask gave the folders the install made. This makes each
# .tar.gz and .zip again from its own contents, so that the same files give
# the same bytes: members sorted by name, owned by root (0), permissions as
# under umask 022, every time the source date (SOURCE_DATE_EPOCH, set by
# packaging/cpack-environment.cmake).
#
#   .tar.gz  GNU tar, then gzip -n (no name or time in the gzip header)
#   .zip     Info-ZIP zip -X (no owner, no extra time fields); its entries
#            hold local times, and TZ is UTC here
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.(tar\\.gz|zip)$")
    continue()
  endif()
  get_filename_component(name "${package}" NAME)
  string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top_folder "${name}")
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${tree}")
  file(REMOVE "${package}")
  execute_process(COMMAND chmod -R u+rw,go=u-w "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  if(package MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
              --mtime=@$ENV{SOURCE_DATE_EPOCH} --directory "${tree}" "${top_folder}"
      COMMAND gzip -9 --no-name
      OUTPUT_FILE "${package}"
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND find "${top_folder}" -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
      WORKING_DIRECTORY "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND find "${top_folder}"
      COMMAND env LC_ALL=C sort
      COMMAND zip -X -q -9 -@ "${package}"
      WORKING_DIRECTORY "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
