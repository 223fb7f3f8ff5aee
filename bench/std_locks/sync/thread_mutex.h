// File: thread_mutex.h (the benchmarks' reference build)
//
// ThreadLib::ThreadMutex over a std::mutex, with the interface of
// src/sync/thread_mutex.h. The library's objects built with the standard
// library's locks (bench/CMakeLists.txt) find this header first, so the same
// code runs with either mutex; the library itself never sees it.
#ifndef COMMONDEF_SYNC_THREAD_MUTEX_H
#define COMMONDEF_SYNC_THREAD_MUTEX_H

#include <mutex>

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
  std::mutex mutex_;
};

// Holds a ThreadMutex for the guard's scope.
using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_THREAD_MUTEX_H
