# What tells the 32-bit Windows build (i686 MinGW, cmake/i686-w64-mingw32.cmake)
# from the 64-bit one (x86_64 MinGW, cmake/x86_64-w64-mingw32.cmake), set
# once here for the files that differ by pointer width:
#
#   COMMONDEF_WINDOWS_PLATFORM  win32 or win64: the abi/*.<platform>.symbols
#                               export lists and the ZIP's name
#   COMMONDEF_DLLTOOL_MACHINE   llvm-dlltool's -m for the MSVC import libraries
#   COMMONDEF_UNWIND_DLL        the MinGW runtime DLL that unwinds exceptions:
#                               DWARF-2 on i686, SEH on x86_64
#   COMMONDEF_WINEARCH          the Wine prefix's architecture
#   COMMONDEF_DLL_ENTRY         CommonDef.dll's entry point as the linker
#                               names it: i686 decorates a stdcall function
#                               with an underscore and its argument bytes
#
# Included by the top level on every platform; sets nothing but on Windows.
if(NOT WIN32)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(COMMONDEF_WINDOWS_PLATFORM win64)
  set(COMMONDEF_DLLTOOL_MACHINE i386:x86-64)
  set(COMMONDEF_UNWIND_DLL libgcc_s_seh-1.dll)
  set(COMMONDEF_WINEARCH win64)
  set(COMMONDEF_DLL_ENTRY CommonDefDllEntry)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(COMMONDEF_WINDOWS_PLATFORM win32)
  set(COMMONDEF_DLLTOOL_MACHINE i386)
  set(COMMONDEF_UNWIND_DLL libgcc_s_dw2-1.dll)
  set(COMMONDEF_WINEARCH win32)
  set(COMMONDEF_DLL_ENTRY _CommonDefDllEntry@12)
else()
  message(FATAL_ERROR " CommonDef builds for 32- and 64-bit Windows only, not with ${CMAKE_SIZEOF_VOID_P}-byte pointers")
endif()
