// File: loader_probe.h
//
// Watches the loader's calls into the platform from inside a test program:
// counts its symbol lookups by name and makes its unloads fail on request.
// A program that links loader_probe (fixtures.cmake) has the linker route
// every symbol lookup and unload call of the objects linked into it, the
// library's objects included, through loader_probe_posix.cpp or
// loader_probe_win.cpp (the linker's --wrap): dlsym and dlclose, or
// GetProcAddress and FreeLibrary. Libraries loaded at run time, and the
// library's shipped builds, call the platform directly.
#ifndef COMMONDEF_TESTS_SUPPORT_LOADER_PROBE_H
#define COMMONDEF_TESTS_SUPPORT_LOADER_PROBE_H

namespace loader_probe {

// The platform symbol lookups of `name` so far, from any thread.
long LookupsOf(const char* name);

// While one lives, every unload fails and unloads nothing: the library stays
// loaded, and the loader reports error 6 (dlclose returns an error;
// FreeLibrary fails with ERROR_INVALID_HANDLE). Not nested.
class FailingUnloads {
 public:
  FailingUnloads();
  ~FailingUnloads();

  FailingUnloads(const FailingUnloads&) = delete;
  FailingUnloads& operator=(const FailingUnloads&) = delete;
};

namespace detail {

// For the platform's wrappers.
void NoteLookup(const char* name);
bool UnloadsFail();

}  // namespace detail

}  // namespace loader_probe

#endif  // COMMONDEF_TESTS_SUPPORT_LOADER_PROBE_H
