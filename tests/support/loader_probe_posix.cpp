// dlsym and dlclose as the objects of the program call them (the linker's
// --wrap=dlsym,--wrap=dlclose): __real_ names the platform's function.
#include "loader_probe.h"

// The linker's names; reserved identifiers by its choice.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

void* __real_dlsym(void* module, const char* name);
int __real_dlclose(void* module);

void* __wrap_dlsym(void* module, const char* name) {
  loader_probe::detail::NoteLookup(name);
  return __real_dlsym(module, name);
}

int __wrap_dlclose(void* module) {
  if (loader_probe::detail::UnloadsFail()) return -1;
  return __real_dlclose(module);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
