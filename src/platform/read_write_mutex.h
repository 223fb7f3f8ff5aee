// File: read_write_mutex.h
//
// ThreadLib::ReadWriteMutex, the library's shared/exclusive mutex, and its
// scoped guards ReadLock and WriteLock. Internal to CommonDef; never exported.
//
// LockRead() returns once the caller holds the mutex shared (other readers may
// hold it too; writers are excluded); LockWrite() returns once the caller holds
// it alone. Unlock() releases the caller's hold, whichever kind it is. Both
// lock calls always return true. There is no recursion (a thread must not lock
// a mutex it already holds, in either mode) and no upgrade from shared to
// exclusive. A failure of the platform primitive aborts the process.
#ifndef COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H
#define COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H

#include "platform/thread_annotations.h"

namespace ThreadLib {

class CAPABILITY("mutex") ReadWriteMutex {
 public:
  ReadWriteMutex();
  ~ReadWriteMutex();

  ReadWriteMutex(const ReadWriteMutex&) = delete;
  ReadWriteMutex& operator=(const ReadWriteMutex&) = delete;

  bool LockRead() ACQUIRE_SHARED();
  bool LockWrite() ACQUIRE();
  void Unlock() RELEASE_GENERIC();

 private:
  // Room for the platform's native lock, constructed in place by the
  // platform's source file (which checks that it fits).
  alignas(8) unsigned char native_[64];
};

class SCOPED_CAPABILITY ReadLock {
 public:
  explicit ReadLock(ReadWriteMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.LockRead(); }
  ~ReadLock() RELEASE() { mutex_.Unlock(); }

  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

 private:
  ReadWriteMutex& mutex_;
};

class SCOPED_CAPABILITY WriteLock {
 public:
  explicit WriteLock(ReadWriteMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.LockWrite(); }
  ~WriteLock() RELEASE() { mutex_.Unlock(); }

  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  ReadWriteMutex& mutex_;
};

}  // namespace ThreadLib

#endif  // COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H
