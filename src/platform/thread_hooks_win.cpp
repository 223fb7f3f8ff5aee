#include <windows.h>

#include <cstdint>

#include "platform/platform_failure.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

// Set once, before the index exists, by the index's constructor.
ThreadExitCallback gExitCallback = nullptr;

// A thread's value is its value + 1, so that null stands for none (the
// callback may also see the null of a thread that never set one).
void NTAPI RunExitCallback(void* value) {
  if (value != nullptr) gExitCallback(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value) - 1));
}

class ThreadExitIndex {
 public:
  explicit ThreadExitIndex(ThreadExitCallback callback) {
    gExitCallback = callback;
    index_ = FlsAlloc(&RunExitCallback);
    if (index_ == FLS_OUT_OF_INDEXES) AbortOnPlatformFailure("FlsAlloc", static_cast<long>(GetLastError()));
  }
  ~ThreadExitIndex() { FlsFree(index_); }

  ThreadExitIndex(const ThreadExitIndex&) = delete;
  ThreadExitIndex& operator=(const ThreadExitIndex&) = delete;

  void Set(unsigned value) {
    if (!FlsSetValue(index_, reinterpret_cast<void*>(std::uintptr_t{value} + 1))) {
      AbortOnPlatformFailure("FlsSetValue", static_cast<long>(GetLastError()));
    }
  }

 private:
  DWORD index_ = FLS_OUT_OF_INDEXES;
};

}  // namespace

void YieldThread() { SwitchToThread(); }

void CallAtThreadExit(ThreadExitCallback callback, unsigned value) {
  static ThreadExitIndex index(callback);
  index.Set(value);
}

}  // namespace CommonDef::internal
