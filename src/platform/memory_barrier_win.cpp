#include <windows.h>

#include "platform/memory_barrier.h"

namespace CommonDef::internal {

// Wine exports wine_get_version from its ntdll; Windows does not. Both
// lookups take the loader lock (under Wine; the stricter platform is assumed
// for Windows too), so CommonDef.dll decides the barrier kind at load.
bool RegisterProcessWideBarrier() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void IssueProcessWideBarrier() { FlushProcessWriteBuffers(); }

}  // namespace CommonDef::internal
