// File: thread_mutex.h
//
// ThreadLib::ThreadMutex, the library's exclusive mutex, and its guard
// MutexLock. Internal. ThreadLib holds only the locks and their guards; the
// rest of the thread layer is in CommonDef::internal.
//
// Not recursive. Lock() returns true once the caller holds the mutex; only the
// holder may Unlock(). Misuse aborts (must.h): Unlock of a free mutex in every
// build; a relock by the holder or an Unlock by another thread in debug builds.
// Made for short critical sections entered from many threads: a waiter spins
// briefly, then parks. Not FIFO (a running thread may take a free mutex ahead
// of parked ones), but a waiter that has waited about a millisecond (on Windows
// up to a timer tick) is served next, one such waiter at a time. Uncontended,
// Lock and Unlock are one atomic instruction each.
#ifndef COMMONDEF_SYNC_THREAD_MUTEX_H
#define COMMONDEF_SYNC_THREAD_MUTEX_H

#include <atomic>
#include <cstdint>
#ifdef COMMONDEF_STD_LOCKS
#  include <mutex>
#endif

#include "platform/must.h"
#include "platform/thread_annotations.h"
#include "platform/thread_hooks.h"
#include "sync/scoped_lock.h"

namespace CommonDef::internal {

// The holder, kept in debug builds for the checks above, without which misuse
// hangs or corrupts the word; empty in release builds, where as a base it takes
// no room.
class MutexHolderCheck {
 public:
#ifdef NDEBUG
  void BeforeLock() const {}
  void Locked() {}
  void BeforeUnlock() {}
#else
  void BeforeLock() const {
    COMMONDEF_MUST(holder_.load(std::memory_order_relaxed) != ThisThreadMark(), "ThreadMutex::Lock by its holder");
  }
  void Locked() { holder_.store(ThisThreadMark(), std::memory_order_relaxed); }
  // A free mutex has no holder; Unlock's check of the word reports that.
  void BeforeUnlock() {
    const void* const holder = holder_.load(std::memory_order_relaxed);
    COMMONDEF_MUST(holder == ThisThreadMark() || holder == nullptr,
                   "ThreadMutex::Unlock by a thread that does not hold it");
    holder_.store(nullptr, std::memory_order_relaxed);
  }

 private:
  std::atomic<const void*> holder_{nullptr};
#endif
};

}  // namespace CommonDef::internal

namespace ThreadLib {

class CAPABILITY("mutex") ThreadMutex : private CommonDef::internal::MutexHolderCheck {
 public:
  ThreadMutex();
  virtual ~ThreadMutex();

  ThreadMutex(const ThreadMutex&) = delete;
  ThreadMutex& operator=(const ThreadMutex&) = delete;

  bool Lock() ACQUIRE();
  void Unlock() RELEASE();

 private:
#ifdef COMMONDEF_STD_LOCKS
  // The benchmarks' reference build of the library (bench/std_locks).
  std::mutex reference_;
#else
  std::atomic<std::uint32_t> word_{0};
  std::atomic<int> confirmWindow_;
#endif  // COMMONDEF_STD_LOCKS
};

using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_THREAD_MUTEX_H
