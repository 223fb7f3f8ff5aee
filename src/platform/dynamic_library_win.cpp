#include <windows.h>

#include "platform/dynamic_library.h"

namespace CommonDef::internal::DynamicLibrary {

TestHooks testHooks;

Handle Load(const char* path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(path);
}

void* FindSymbol(Handle module, const char* name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  testHooks.symbolLookups.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool Unload(Handle module) {
  if (module == nullptr || testHooks.failUnloads.load(std::memory_order_relaxed)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace CommonDef::internal::DynamicLibrary
