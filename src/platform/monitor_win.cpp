/*
 * Keeps an SRWLOCK and a condition variable inside the monitor's own byte array, where the
 * constructor initialises them and Native() finds them again. Only the wait reports failure, so it
 * alone can abort here.
 */
#include <windows.h>

#include <new>

#include "platform/monitor.h"
#include "platform/must.h"

namespace CommonDef::internal {
namespace {

struct NativeMonitor {
  SRWLOCK lock;
  CONDITION_VARIABLE queue;
};

NativeMonitor* Native(unsigned char* storage) { return std::launder(reinterpret_cast<NativeMonitor*>(storage)); }

}  // namespace

Monitor::Monitor() {
  static_assert(sizeof(NativeMonitor) <= sizeof(native_), "native monitor storage too small");
  NativeMonitor* native = new (native_) NativeMonitor;
  InitializeSRWLock(&native->lock);
  InitializeConditionVariable(&native->queue);
}

// SRWLOCK and CONDITION_VARIABLE need no clean-up.
Monitor::~Monitor() = default;

// An SRWLOCK is not recursive: a thread that locks again while holding it deadlocks.
void Monitor::Lock() { AcquireSRWLockExclusive(&Native(native_)->lock); }

void Monitor::Unlock() { ReleaseSRWLockExclusive(&Native(native_)->lock); }

void Monitor::Wait() {
  NativeMonitor* native = Native(native_);
  // The final 0 says that the lock is held exclusively, as Lock() takes it.
  if (!SleepConditionVariableSRW(&native->queue, &native->lock, INFINITE, 0)) {
    AbortOnPlatformFailure("SleepConditionVariableSRW", static_cast<long>(GetLastError()));
  }
}

void Monitor::NotifyAll() { WakeAllConditionVariable(&Native(native_)->queue); }

}  // namespace CommonDef::internal
