#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <atomic>

#include "platform/must.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

// TLS indexes beyond these live in storage that TlsSetValue makes per thread.
constexpr DWORD kEnvironmentBlockSlots = 64;
static_assert(sizeof(TEB::TlsSlots) / sizeof(TEB::TlsSlots[0]) == kEnvironmentBlockSlots, "TEB layout");

// GCC 12 takes the 32-bit NtCurrentTeb's read of fs:[0x18] for an access
// through a null pointer (-Warray-bounds).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
TEB* ThreadEnvironmentBlock() { return NtCurrentTeb(); }
#pragma GCC diagnostic pop

// A TLS index, whose value keeps what a thread stored until the thread is gone
// (MinGW's emulated thread_local frees its storage as the thread ends and makes
// it anew, zeroed, on the next access). Only the thread itself reads and writes
// its value, leaving its last-error value as it was (TlsGetValue clears it).
class ThreadValue {
 public:
  void Allocate() {
    index_ = TlsAlloc();
    if (index_ == TLS_OUT_OF_INDEXES) AbortOnPlatformFailure("TlsAlloc", static_cast<long>(GetLastError()));
  }
  void Free() const { TlsFree(index_); }

  void* Load() const {
    if (index_ < kEnvironmentBlockSlots) return ThreadEnvironmentBlock()->TlsSlots[index_];
    const DWORD lastError = GetLastError();
    void* const value = TlsGetValue(index_);
    SetLastError(lastError);
    return value;
  }

  void Store(void* value) const {
    const DWORD lastError = GetLastError();
    if (!TlsSetValue(index_, value)) AbortOnPlatformFailure("TlsSetValue", static_cast<long>(GetLastError()));
    SetLastError(lastError);
  }

 private:
  // Set as the module loads, before its code can run on another thread; kept
  // until it unloads.
  DWORD index_ = TLS_OUT_OF_INDEXES;
};

ThreadValue gWord;

// A thread's end: null while nothing is arranged, the value + 1 while a
// callback is, kEndBegun once the end has begun.
ThreadValue gEnd;
constexpr std::uintptr_t kEndBegun = UINTPTR_MAX;
std::atomic<ThreadExitCallback> gExitCallback{nullptr};

void BeginThreadEnd() {
  const auto arranged = reinterpret_cast<std::uintptr_t>(gEnd.Load());
  gEnd.Store(reinterpret_cast<void*>(kEndBegun));
  if (arranged != 0 && arranged != kEndBegun) {
    gExitCallback.load(std::memory_order_relaxed)(static_cast<unsigned>(arranged - 1));
  }
}

// The module's TLS callback: the loader calls it for the module's attach and
// detach events, in a library and a program alike, at attach before the entry
// point and so before any code of the module runs. At an unload no code of the
// library runs any more on any thread. At process termination (reserved not
// null) the indexes die with the process and other threads may have been
// stopped anywhere, so nothing is done.
void NTAPI OnModuleEvent(PVOID /*module*/, DWORD reason, PVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      gWord.Allocate();
      gEnd.Allocate();
      break;
    case DLL_THREAD_DETACH: BeginThreadEnd(); break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr) {
        gEnd.Free();
        gWord.Free();
      }
      break;
    default: break;
  }
}

}  // namespace

void YieldThread() { SwitchToThread(); }
void* LoadThreadWord() { return gWord.Load(); }
void StoreThreadWord(void* word) { gWord.Store(word); }

bool CallAtThreadExit(ThreadExitCallback callback, unsigned value) {
  if (reinterpret_cast<std::uintptr_t>(gEnd.Load()) == kEndBegun) return false;
  gExitCallback.store(callback, std::memory_order_relaxed);
  gEnd.Store(reinterpret_cast<void*>(std::uintptr_t{value} + 1));
  return true;
}

}  // namespace CommonDef::internal

// The loader finds TLS callbacks in the .CRT$XLx sections that the MinGW
// runtime gathers between its own start and end markers of the list.
extern "C" {
extern const PIMAGE_TLS_CALLBACK commondefModuleEventCallback;
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK commondefModuleEventCallback =
    &CommonDef::internal::OnModuleEvent;
}
