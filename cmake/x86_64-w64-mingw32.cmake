# Cross-build for 64-bit Windows (x64) with the posix-thread-model MinGW
# compilers; programs and tests run under 64-bit Wine. x86_64 MinGW unwinds
# with SEH, so its runtime is libgcc_s_seh-1.dll (cmake/WindowsPlatform.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)
# Debian's wine64 loader is not on PATH; /usr/bin/wine would start the 32-bit
# one where wine32 is installed too.
find_program(WINE64_EXECUTABLE wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64_EXECUTABLE})
