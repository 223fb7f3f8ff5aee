#include <windows.h>

#include "platform/memory_barrier.h"

namespace CommonDef::internal {

// Not under Wine, whose FlushProcessWriteBuffers gives no such guarantee across
// its versions (older ones make it a no-op). Wine exports wine_get_version
// from its ntdll; Windows does not.
bool RegisterProcessWideBarrier() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void IssueProcessWideBarrier() { FlushProcessWriteBuffers(); }

}  // namespace CommonDef::internal
