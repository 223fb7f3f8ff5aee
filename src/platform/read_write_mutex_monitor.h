// File: read_write_mutex_monitor.h
//
// ThreadLib::internal::Monitor: the platform lock with three condition queues
// that carries ReadWriteMutex's slow path (read_write_mutex.cpp). Internal to
// the thread layer.
//
// POSIX: a pthread mutex and three pthread condition variables
// (read_write_mutex_posix.cpp). Windows: an SRWLOCK and three
// CONDITION_VARIABLEs (read_write_mutex_win.cpp). Wait() may return without a
// notification, so callers wait in a loop over their condition. A failure of
// the platform primitive aborts the process.
#ifndef COMMONDEF_PLATFORM_READ_WRITE_MUTEX_MONITOR_H
#define COMMONDEF_PLATFORM_READ_WRITE_MUTEX_MONITOR_H

#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

namespace ThreadLib {
namespace internal {

class CAPABILITY("mutex") Monitor {
 public:
  enum Queue { kReaders, kWriters, kDrain, kQueueCount };

  Monitor();
  ~Monitor();

  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void Lock() ACQUIRE();
  void Unlock() RELEASE();

  // Releases the lock, sleeps on the queue, and holds the lock again on return.
  void Wait(Queue queue) REQUIRES(this);
  void NotifyOne(Queue queue) REQUIRES(this);
  void NotifyAll(Queue queue) REQUIRES(this);

 private:
  // Room for the platform's lock and condition variables, constructed in place
  // by the platform's source file (which checks that they fit).
  alignas(8) unsigned char native_[192];
};

// Lets another ready thread run on this processor.
void YieldThread();

// Arranges that ReturnReaderSlot(slot) runs on the calling thread when that
// thread ends (not for the thread that ends the process). Called once per
// thread. POSIX: a pthread key's destructor; Windows: a fiber-local storage
// callback. The arrangement is withdrawn when the library is unloaded.
void ReturnReaderSlotAtThreadExit(unsigned slot);

// Gives a thread's reader slot index back (read_write_mutex.cpp).
void ReturnReaderSlot(unsigned slot);

// Holds the Monitor for the guard's scope.
using MonitorLock = ScopedLock<Monitor, &Monitor::Lock>;

}  // namespace internal
}  // namespace ThreadLib

#endif  // COMMONDEF_PLATFORM_READ_WRITE_MUTEX_MONITOR_H
