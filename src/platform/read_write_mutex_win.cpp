/*
 * Supplies the Windows half of the slow path: a lock with its condition queues, a thread yield,
 * and the return of a reader slot when its thread ends. The lock and queues are built in the
 * Monitor's own bytes and reached through Native(). The slot travels separately, as a per-thread
 * value that Windows hands to a callback at thread end.
 */
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/platform_failure.h"
#include "platform/read_write_mutex_monitor.h"

namespace ThreadLib {
namespace internal {
namespace {

struct NativeMonitor {
  SRWLOCK lock;
  // kQueueCount comes after the three queue names, so it is 3 and each Queue value indexes its own
  // condition variable.
  CONDITION_VARIABLE queues[Monitor::kQueueCount];
};

NativeMonitor* Native(unsigned char* storage) { return std::launder(reinterpret_cast<NativeMonitor*>(storage)); }

// A thread's value is its slot + 1, so that null stands for no slot (the
// callback may also see the null of a thread that never took one).
void NTAPI ReturnSlotOfEndingThread(void* value) {
  if (value != nullptr) ReturnReaderSlot(static_cast<unsigned>(reinterpret_cast<uintptr_t>(value) - 1));
}

class SlotReturnIndex {
 public:
  SlotReturnIndex() : index_(FlsAlloc(&ReturnSlotOfEndingThread)) {
    if (index_ == FLS_OUT_OF_INDEXES) AbortOnPlatformFailure("FlsAlloc", static_cast<long>(GetLastError()));
  }
  // FlsFree also runs the callback for values still set, so ReturnReaderSlot can be called from
  // here.
  ~SlotReturnIndex() { FlsFree(index_); }

  SlotReturnIndex(const SlotReturnIndex&) = delete;
  SlotReturnIndex& operator=(const SlotReturnIndex&) = delete;

  void Set(unsigned slot) {
    // Slot 0 is stored as 1, and the callback gets back 1 - 1 = 0.
    if (!FlsSetValue(index_, reinterpret_cast<void*>(uintptr_t{slot} + 1))) {
      AbortOnPlatformFailure("FlsSetValue", static_cast<long>(GetLastError()));
    }
  }

 private:
  DWORD index_;
};

}  // namespace

Monitor::Monitor() {
  static_assert(sizeof(NativeMonitor) <= sizeof(native_), "native monitor storage too small");
  NativeMonitor* native = new (native_) NativeMonitor;
  InitializeSRWLock(&native->lock);
  for (CONDITION_VARIABLE& queue : native->queues) InitializeConditionVariable(&queue);
}

// SRWLOCK and CONDITION_VARIABLE need no clean-up.
Monitor::~Monitor() = default;

void Monitor::Lock() { AcquireSRWLockExclusive(&Native(native_)->lock); }

void Monitor::Unlock() { ReleaseSRWLockExclusive(&Native(native_)->lock); }

void Monitor::Wait(Queue queue) {
  NativeMonitor* native = Native(native_);
  // With INFINITE there is no timeout to tell apart from a failure. The flag 0 says the lock is
  // held exclusively, as Lock() takes it.
  if (!SleepConditionVariableSRW(&native->queues[queue], &native->lock, INFINITE, 0)) {
    AbortOnPlatformFailure("SleepConditionVariableSRW", static_cast<long>(GetLastError()));
  }
}

void Monitor::NotifyOne(Queue queue) { WakeConditionVariable(&Native(native_)->queues[queue]); }

void Monitor::NotifyAll(Queue queue) { WakeAllConditionVariable(&Native(native_)->queues[queue]); }

void YieldThread() { SwitchToThread(); }

void ReturnReaderSlotAtThreadExit(unsigned slot) {
  // Built on the first call and shared by all threads; only the value set through it is per
  // thread.
  static SlotReturnIndex index;
  index.Set(slot);
}

}  // namespace internal
}  // namespace ThreadLib
