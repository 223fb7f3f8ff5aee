#include <windows.h>

#include <new>

#include "platform/read_write_mutex.h"

namespace ThreadLib {
namespace {

// SRWLOCK releases shared and exclusive holds through different calls, so the
// lock remembers whether its current hold is exclusive. Only the writer that
// holds the lock writes the flag; a reader reads it while it holds the lock
// shared, when no writer can be inside.
struct NativeLock {
  SRWLOCK lock;
  bool heldExclusive;
};

NativeLock* Native(unsigned char* storage) { return std::launder(reinterpret_cast<NativeLock*>(storage)); }

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(NativeLock) <= sizeof(native_), "native lock storage too small");
  NativeLock* native = new (native_) NativeLock;
  InitializeSRWLock(&native->lock);
  native->heldExclusive = false;
}

// An SRWLOCK needs no clean-up.
ReadWriteMutex::~ReadWriteMutex() = default;

bool ReadWriteMutex::LockRead() {
  AcquireSRWLockShared(&Native(native_)->lock);
  return true;
}

bool ReadWriteMutex::LockWrite() {
  NativeLock* native = Native(native_);
  AcquireSRWLockExclusive(&native->lock);
  native->heldExclusive = true;
  return true;
}

void ReadWriteMutex::Unlock() {
  NativeLock* native = Native(native_);
  if (native->heldExclusive) {
    native->heldExclusive = false;
    ReleaseSRWLockExclusive(&native->lock);
  } else {
    ReleaseSRWLockShared(&native->lock);
  }
}

}  // namespace ThreadLib
