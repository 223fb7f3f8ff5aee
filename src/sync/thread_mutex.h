// File: thread_mutex.h
//
// ThreadLib::ThreadMutex, the library's exclusive mutex, and MutexLock, its
// scoped guard. Internal to CommonDef; never exported.
//
// ThreadLib keeps the names under which the library's callers know the thread
// library's locks. It holds only the two locks, this one and ReadWriteMutex
// (read_write_mutex.h), and their scoped guards (scoped_lock.h); the rest of
// the thread layer is in CommonDef::internal.
//
// The mutex is not recursive: a thread must not lock a mutex it already
// holds. Lock() returns once the caller holds the mutex and always returns
// true. Unlock() must be called by the holder. Misuse and failures of the
// platform's wait and wake calls abort the process with a message on stderr
// (must.h) rather than let a lock silently not lock: Unlock of
// a free mutex in every build, and in debug builds also a relock by the holder
// and an Unlock by another thread.
//
// Made for short critical sections entered from many threads at once. A
// thread that finds the mutex held spins briefly, then parks; a running
// thread may take a free mutex ahead of parked ones, so the mutex is not FIFO
// and a waiter may be passed over; one that has waited about a millisecond
// (on Windows up to a timer tick) is served next, one such waiter at a time.
// Uncontended, Lock and Unlock are one atomic instruction each.
//
// One portable implementation, thread_mutex.cpp, whose headed parts explain
// the design, over the platform's parking primitive
// (platform/thread_parking.h): Linux futex; Windows WaitOnAddress and
// WakeByAddress* where the system has them, and on Windows 7 a table of SRW
// locks and condition variables.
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

// Debug builds remember which thread holds a ThreadMutex, so that a relock by
// the holder or an Unlock by another thread aborts (COMMONDEF_MUST) instead of
// hanging or corrupting the lock word. Release builds keep nothing and every
// call compiles to nothing; ThreadMutex derives from it, so that the empty
// class takes no room there.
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
  // In the benchmarks' reference build of the library (bench/std_locks) the
  // mutex is a std::mutex, which this mutex is measured against.
  std::mutex reference_;
#else
  // The lock word and the waiters' confirmation window; thread_mutex.cpp
  // explains both.
  std::atomic<std::uint32_t> word_{0};
  std::atomic<int> confirmWindow_;
#endif  // COMMONDEF_STD_LOCKS
};

// Holds a ThreadMutex for the guard's scope.
using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_THREAD_MUTEX_H
