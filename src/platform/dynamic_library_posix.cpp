#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/dynamic_library.h"

namespace CommonDef::internal::DynamicLibrary {

namespace {

thread_local int lastError = 0;

// dlerror() explains a failure only in words, so a failed load is classified
// by what lies at the path: a name with a '/' is a file name, a bare name was
// looked for along the search path.
int ClassifyLoadFailure(const char* path) {
  if (std::strchr(path, '/') == nullptr) return kLibraryNotFound;
  struct stat status {};
  return stat(path, &status) == 0 ? kNotLoadable : kLibraryNotFound;
}

// dlsym searches the library and then everything it depends on, libc
// included; only the library's own definitions count, as with
// GetProcAddress. The address must lie in the library's own mapping.
bool DefinedBy(Handle module, void* address) {
  link_map* own = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0) return false;
  Dl_info symbol{};
  link_map* holder = nullptr;
  if (dladdr1(address, &symbol, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) return false;
  return holder == own;
}

}  // namespace

Handle Load(const char* path) {
  if (path == nullptr) {
    lastError = kInvalidArgument;
    return nullptr;
  }
  // dlopen("") would hand back the program itself; no library is named "".
  if (path[0] == '\0') {
    lastError = kLibraryNotFound;
    return nullptr;
  }
  Handle module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) lastError = ClassifyLoadFailure(path);
  return module;
}

void* FindSymbol(Handle module, const char* name) {
  if (module == nullptr || name == nullptr) {
    lastError = module == nullptr ? kInvalidHandle : kInvalidArgument;
    return nullptr;
  }
  dlerror();
  void* address = dlsym(module, name);
  if (address == nullptr || !DefinedBy(module, address)) {
    lastError = kSymbolNotFound;
    return nullptr;
  }
  return address;
}

bool Unload(Handle module) {
  if (module == nullptr || dlclose(module) != 0) {
    lastError = kInvalidHandle;
    return false;
  }
  return true;
}

int LastError() { return lastError; }

}  // namespace CommonDef::internal::DynamicLibrary
