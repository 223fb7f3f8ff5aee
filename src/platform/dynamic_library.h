// File: dynamic_library.h
//
// The loader: load a plugin library by path, look up an exported entry point
// by name, unload the library, and read the calling thread's error code of
// the last failed loader call. Internal to CommonDef; never exported.
//
// Load(path) hands the path to the platform unchanged (relative names follow
// the platform's own search rules; on Windows the host's
// SetDefaultDllDirectories and AddDllDirectory settings apply) and returns the library's handle, or null
// when nothing was loaded. A null path loads nothing and returns null.
// FindSymbol(module, name) returns the entry point's address, or null.
// Unload(module) returns true on success, false on failure.
// LastError() is meaningful only right after one of the three calls failed,
// on the thread that made it. The codes are Win32 numbers on every platform:
//
//     6  null module handle, or the unload failed
//    87  null path, or null entry-point name
//   126  library not found. POSIX: the path is empty, or it contains a '/'
//        and no file is there, or it is a bare name that the search did not
//        find. Windows also gives 126 when a library that the plugin needs
//        is missing.
//   193  found but not loadable (not a library, wrong architecture). POSIX:
//        a file is at the path but the dynamic linker refused it, for any
//        reason (bad format, a missing dependency, an unresolved symbol).
//   127  entry point not found; POSIX also when the name resolves only in a
//        library that the plugin depends on (libc, ...): an entry point
//        counts only where the plugin itself defines it, as on Windows
//   206  Windows: the path is longer than the 32,767 characters that
//        LoadLibraryA takes (refused before the loader sees it; the loader
//        would cut it and might load another library)
//
// On Windows the codes come from GetLastError() (6 and 87 for null arguments
// are set by this layer), and its other codes (access denied, ...) pass
// through unchanged. On POSIX this layer sets them, in a thread-local
// variable; it loads with RTLD_NOW | RTLD_LOCAL, so a library whose symbols
// cannot all be bound fails to load.
//
// All four functions may be called from any thread.
#ifndef COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H
#define COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H

namespace CommonDef::internal::DynamicLibrary {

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
  kPathTooLong = 206,
};

}  // namespace CommonDef::internal::DynamicLibrary

#endif  // COMMONDEF_PLATFORM_DYNAMIC_LIBRARY_H
