// File: scoped_lock.h
//
// ThreadLib::ScopedLock, the one scoped guard of the thread layer: it takes a
// hold of a lock when it is constructed and releases it when it goes out of
// scope, so that an exception (such as std::bad_alloc from a container) still
// releases the lock. Internal to CommonDef; never exported. It is in
// ThreadLib beside the locks that it guards (thread_mutex.h says why).
//
// The guard is named once per lock and kind of hold, next to the lock:
//
//   using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;
//   using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
//
// kAcquire is the lock's member function that takes the hold; Unlock()
// releases it, whichever kind it is. kHold tells the thread-safety analysis
// which kind of hold kAcquire takes. A guard is neither copied nor moved, and
// is used on the thread that constructed it.
#ifndef COMMONDEF_SYNC_SCOPED_LOCK_H
#define COMMONDEF_SYNC_SCOPED_LOCK_H

#include <type_traits>

#include "platform/thread_annotations.h"

namespace ThreadLib {

enum class Hold { kExclusive, kShared };

template <typename Lockable, auto kAcquire, Hold kHold = Hold::kExclusive>
class SCOPED_CAPABILITY ScopedLock {
 public:
  template <Hold kSelected = kHold, std::enable_if_t<kSelected == Hold::kExclusive, int> = 0>
  explicit ScopedLock(Lockable& lock) ACQUIRE(lock) : lock_(lock) {
    (lock_.*kAcquire)();
  }
  template <Hold kSelected = kHold, std::enable_if_t<kSelected == Hold::kShared, int> = 0>
  explicit ScopedLock(Lockable& lock) ACQUIRE_SHARED(lock) : lock_(lock) {
    (lock_.*kAcquire)();
  }
  ~ScopedLock() RELEASE() { lock_.Unlock(); }

  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lock_;
};

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_SCOPED_LOCK_H
