# What both MinGW toolchain files share: the caller sets CMAKE_SYSTEM_PROCESSOR
# (i686 or x86_64) and then includes this file, which picks that triplet's
# posix-thread-model compilers and looks for libraries and headers only in
# its sysroot. The Wine that runs the programs is the caller's to choose.
set(CMAKE_SYSTEM_NAME Windows)
set(COMMONDEF_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER   ${COMMONDEF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${COMMONDEF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${COMMONDEF_MINGW_TRIPLET}-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${COMMONDEF_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
