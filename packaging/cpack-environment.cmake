# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE, set
# in cmake/CommonDefPackaging.cmake): the environment that makes the packages
# the same bytes wherever they are built. The archive writers and dpkg-deb
# give every member the source date; strip writes it into the DLLs' headers;
# a ZIP entry's time is local time, here UTC.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_COMMONDEF_SOURCE_DATE_EPOCH}")
set(ENV{TZ} UTC)
