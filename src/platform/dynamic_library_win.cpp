#include <windows.h>

#include "platform/dynamic_library.h"

namespace CommonDef::internal::DynamicLibrary {

namespace {

// The longest path LoadLibraryA takes: the loader holds it as a counted
// UTF-16 string of at most 65,535 bytes and cuts a longer one to its length
// modulo 65,536 bytes, which may name another library.
constexpr int kMaxPathCharacters = 32767;

// Characters of path once the loader has converted it to UTF-16 (the file
// APIs' code page), or -1 when it cannot be converted.
int WideLength(const char* path) {
  const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int withTerminator = MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
  return withTerminator > 0 ? withTerminator - 1 : -1;
}

}  // namespace

Handle Load(const char* path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (WideLength(path) > kMaxPathCharacters) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryA(path);
}

void* FindSymbol(Handle module, const char* name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool Unload(Handle module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace CommonDef::internal::DynamicLibrary
