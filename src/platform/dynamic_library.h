// File: dynamic_library.h
//
// The loader: load a plugin library by path, look up an exported entry point
// by name, unload the library, and read the calling thread's error code of
// the last failed loader call. Internal to CommonDef; never exported.
//
// Load(path) hands the path to the platform unchanged (relative names follow
// the platform's own search rules) and returns the library's handle, or null
// when nothing was loaded. A null path loads nothing and returns null.
// FindSymbol(module, name) returns the entry point's address, or null.
// Unload(module) returns true on success, false on failure.
// LastError() is meaningful only right after one of the three calls failed,
// on the thread that made it; the codes use Win32 numbers on every platform:
//
//   code  meaning                                 Windows           POSIX
//     6   invalid module handle, or unload failed GetLastError()    null handle / dlclose non-zero
//    87   null path or null name                  set by the layer  set by the layer
//   126   library (or, on Windows, one of its     GetLastError()    the path names no file: it
//         dependencies) not found                                   contains '/' and no file is
//                                                                    there, or it is empty, or a
//                                                                    bare name that the search
//                                                                    did not find
//   193   found but not loadable (not a library,  GetLastError()    a file is at the path but the
//         wrong architecture, ...)                                  dynamic linker refused it (bad
//                                                                    format, missing dependency,
//                                                                    unresolved symbol)
//   127   entry point not found                   GetLastError()    dlsym found nothing
//
// Windows also reports its other codes (access denied, ...) unchanged.
// POSIX keeps the code in a thread-local variable; it loads with
// RTLD_NOW | RTLD_LOCAL.
//
// All four functions may be called from any thread.
#ifndef COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H
#define COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H

#include <atomic>

namespace DynamicLibrary {

using Handle = void*;

Handle Load(const char* path);
void* FindSymbol(Handle module, const char* name);
bool Unload(Handle module);
int LastError();

enum ErrorCode : int {
  kInvalidHandle = 6,
  kInvalidArgument = 87,
  kLibraryNotFound = 126,
  kSymbolNotFound = 127,
  kNotLoadable = 193,
};

namespace internal {

// Set only by tests: they count the symbol lookups that reach the platform
// and make unloads fail (a failing unload leaves the library loaded and sets
// the error code kInvalidHandle).
struct TestHooks {
  std::atomic<long> symbolLookups{0};
  std::atomic<bool> failUnloads{false};
};

extern TestHooks testHooks;

}  // namespace internal
}  // namespace DynamicLibrary

#endif  // COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H
