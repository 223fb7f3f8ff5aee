/*
 * Builds a Windows slim reader/writer lock inside the object's own bytes and takes it in exclusive
 * mode only.
 */
#include <windows.h>

#include <new>

#include "platform/thread_mutex.h"

namespace ThreadLib {
namespace {

SRWLOCK* Native(unsigned char* storage) { return std::launder(reinterpret_cast<SRWLOCK*>(storage)); }

}  // namespace

ThreadMutex::ThreadMutex() {
  static_assert(sizeof(SRWLOCK) <= sizeof(native_), "native mutex storage too small");
  InitializeSRWLock(new (native_) SRWLOCK);
}

// An SRWLOCK needs no clean-up.
ThreadMutex::~ThreadMutex() = default;

// The result is a constant: the call blocks until the lock is free.
bool ThreadMutex::Lock() {
  AcquireSRWLockExclusive(Native(native_));
  return true;
}

void ThreadMutex::Unlock() { ReleaseSRWLockExclusive(Native(native_)); }

}  // namespace ThreadLib
