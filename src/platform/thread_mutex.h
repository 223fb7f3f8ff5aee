// File: thread_mutex.h
//
// ThreadLib::ThreadMutex, the library's exclusive mutex, and MutexLock, its
// scoped guard. Internal to CommonDef; never exported.
//
// The mutex is not recursive: a thread must not lock a mutex it already
// holds. Lock() returns once the caller holds the mutex and always returns
// true. A failure of the platform primitive (which only a misuse such as
// unlocking a mutex the caller does not hold can cause, and which debug
// builds on POSIX detect) aborts the process with a message on stderr rather
// than let a lock silently not lock.
//
// POSIX: pthread_mutex_t. Windows: SRWLOCK in exclusive mode.
#ifndef COMMONDEF_PLATFORM_THREAD_MUTEX_H
#define COMMONDEF_PLATFORM_THREAD_MUTEX_H

#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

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
  // Room for the platform's native mutex, constructed in place by the
  // platform's source file (which checks that it fits).
  alignas(8) unsigned char native_[48];
};

// Holds a ThreadMutex for the guard's scope.
using MutexLock = ScopedLock<ThreadMutex, &ThreadMutex::Lock>;

}  // namespace ThreadLib

#endif  // COMMONDEF_PLATFORM_THREAD_MUTEX_H
