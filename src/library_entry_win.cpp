// The DLL's entry point. MinGW's runtime entry (DllMainCRTStartup) runs the
// unload-time destructor list on every DLL_PROCESS_DETACH. At process
// termination (lpReserved not null) Windows has already ended every other
// thread wherever it was, perhaps inside the heap, the runtime or a lock,
// and a DLL must not clean up then: the process is going, and freeing into a
// heap whose lock a dead thread held could hang it. So that call returns at
// once, taking no lock and freeing nothing; every other call, FreeLibrary's
// detach included, goes to the runtime's entry as before. Linked only into
// CommonDef.dll, as its entry point (src/CMakeLists.txt).
//
// At load it also settles what a first call would otherwise look up, each
// needing the loader lock: the text hash's key (BCryptGenRandom may load a
// module of its own), the parking calls and the barrier kind
// (GetModuleHandleA and GetProcAddress, which enter the loader lock under
// Wine and may on Windows). Settled here, where this thread holds that lock
// already, no later call waits for it, also while a plugin's DllMain holds
// it and waits for that call. (The parking calls are settled already when a
// static lock was constructed, as the identifier pools' are.) The list is
// kept here, above the rooms, because it reaches into more than one of them;
// the platform layer only offers its part.
#include <windows.h>

#include "hashing/text_hash.h"
#include "platform/memory_barrier.h"
#include "platform/thread_parking.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

namespace {

void SettleFirstUses() {
  static_cast<void>(CommonDef::internal::text_hash_detail::ProcessKey());
  CommonDef::internal::PrepareParking();
  static_cast<void>(CommonDef::internal::UsesProcessWideBarrier());
}

}  // namespace

extern "C" BOOL WINAPI CommonDefDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) return TRUE;
  const BOOL started = DllMainCRTStartup(module, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH && started) SettleFirstUses();
  return started;
}
