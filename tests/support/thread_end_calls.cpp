/*
 * Keeps one pending call per thread in a thread-local or fiber-local slot, as a heap record that
 * the arranging thread allocates and the ending thread runs and deletes. The thread-local index is
 * allocated at process attach, the fiber-local one on first use.
 */
#include "thread_end_calls.h"

#include <windows.h>

namespace {

struct PendingCall {
  ThreadEndCall call;
  void* argument;
};

void RunAndFree(void* value) {
  auto* const pending = static_cast<PendingCall*>(value);
  pending->call(pending->argument);
  delete pending;
}

DWORD gDetachIndex = TLS_OUT_OF_INDEXES;

void NTAPI RunFiberStorageCall(void* value) {
  if (value != nullptr) RunAndFree(value);
}

DWORD FiberStorageIndex() {
  static const DWORD index = FlsAlloc(&RunFiberStorageCall);
  return index;
}

}  // namespace

extern "C" void ThreadEndCalls_AtThreadDetach(ThreadEndCall call, void* argument) {
  TlsSetValue(gDetachIndex, new PendingCall{call, argument});
}

extern "C" void ThreadEndCalls_InFiberStorageCallback(ThreadEndCall call, void* argument) {
  FlsSetValue(FiberStorageIndex(), new PendingCall{call, argument});
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    // Returning FALSE when no index is left makes the DLL's load fail.
    case DLL_PROCESS_ATTACH: gDetachIndex = TlsAlloc(); return gDetachIndex != TLS_OUT_OF_INDEXES;
    case DLL_THREAD_DETACH:
      if (void* const pending = TlsGetValue(gDetachIndex)) {
        // Emptied first, so the slot never points at the record RunAndFree deletes.
        TlsSetValue(gDetachIndex, nullptr);
        RunAndFree(pending);
      }
      return TRUE;
    default: return TRUE;
  }
}
