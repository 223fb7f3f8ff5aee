// GetProcAddress and FreeLibrary as the objects of the program call them.
// They call through the import slots __imp_GetProcAddress and
// __imp_FreeLibrary, which the linker's --wrap (fixtures.cmake) points at the
// slots defined here; its __real_ names are the platform's slots. The
// symbols carry i686's leading underscore and stdcall decoration
// (_imp__FreeLibrary@4 in the linker's terms), x86_64's plain names.
#include <windows.h>

#include "loader_probe.h"

#if defined(__i386__)
#  define LOADER_PROBE_SLOT(kind, function, argumentBytes) "___" kind "__imp__" #  function "@" #  argumentBytes
#else
#  define LOADER_PROBE_SLOT(kind, function, argumentBytes) "__" kind "___imp_" #  function
#endif

using GetProcAddressCall = decltype(&GetProcAddress);
using FreeLibraryCall = decltype(&FreeLibrary);

extern GetProcAddressCall realGetProcAddress __asm__(LOADER_PROBE_SLOT("real", GetProcAddress, 8));
extern FreeLibraryCall realFreeLibrary __asm__(LOADER_PROBE_SLOT("real", FreeLibrary, 4));

namespace {

FARPROC WINAPI CountedGetProcAddress(HMODULE module, LPCSTR name) {
  loader_probe::detail::NoteLookup(name);
  return realGetProcAddress(module, name);
}

BOOL WINAPI FailableFreeLibrary(HMODULE module) {
  if (loader_probe::detail::UnloadsFail()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return realFreeLibrary(module);
}

}  // namespace

extern GetProcAddressCall wrappedGetProcAddress __asm__(LOADER_PROBE_SLOT("wrap", GetProcAddress, 8));
extern FreeLibraryCall wrappedFreeLibrary __asm__(LOADER_PROBE_SLOT("wrap", FreeLibrary, 4));
GetProcAddressCall wrappedGetProcAddress = &CountedGetProcAddress;
FreeLibraryCall wrappedFreeLibrary = &FailableFreeLibrary;
