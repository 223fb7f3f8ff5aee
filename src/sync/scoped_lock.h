// File: scoped_lock.h
//
// ThreadLib::ScopedLock, the thread layer's one scoped guard, named beside each
// lock per kind of hold (MutexLock, ReadLock). It holds the lock to the end of
// its scope, so that an exception (std::bad_alloc from a container, say) still
// releases it. kAcquire takes the hold and the lock's Unlock() releases it,
// whichever kind; kHold tells the thread-safety analysis which kind kAcquire
// takes. Internal; used on the thread that made it.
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
