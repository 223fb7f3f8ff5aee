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
// One portable implementation, thread_mutex.cpp (which explains the design),
// over the platform's parking primitive (platform/thread_parking.h): Linux
// futex; Windows WaitOnAddress and WakeByAddress* where the system has them,
// and on Windows 7 a table of SRW locks and condition variables.
#ifndef COMMONDEF_SYNC_THREAD_MUTEX_H
#define COMMONDEF_SYNC_THREAD_MUTEX_H

#include <atomic>
#include <cstdint>
#ifdef COMMONDEF_STD_LOCKS
#  include <mutex>
#endif

#include "platform/thread_annotations.h"
#include "sync/scoped_lock.h"

namespace ThreadLib {

class CAPABILITY("mutex") ThreadMutex {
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
  // The lock word and the spinners' confirmation window; thread_mutex.cpp
  // explains both. Debug builds also remember the holder, so that a relock
  // or an unlock by another thread aborts instead of hanging or corrupting
  // the word.
  std::atomic<std::uint32_t> word_{0};
  std::atomic<int> confirmWindow_;
#  ifndef NDEBUG
  std::atomic<const void*> holder_{nullptr};
#  endif
#endif  // COMMONDEF_STD_LOCKS
};

// Holds a ThreadMutex for the guard's scope.
using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_THREAD_MUTEX_H
