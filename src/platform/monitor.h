// File: monitor.h
//
// CommonDef::internal::Monitor: the platform lock with three condition queues
// that carries ReadWriteMutex's slow path (read_write_mutex.cpp). Internal to
// the thread layer. The mutexes share a small table of monitors, so a
// notification may reach waiters of other mutexes too: notify all, and wait
// in a loop over the condition.
//
// POSIX: a pthread mutex and three pthread condition variables
// (monitor_posix.cpp). Windows: an SRWLOCK and three CONDITION_VARIABLEs
// (monitor_win.cpp). Wait() may return without a notification, so callers
// wait in a loop over their condition. A failure of the platform primitive
// aborts the process.
#ifndef COMMONDEF_PLATFORM_MONITOR_H
#define COMMONDEF_PLATFORM_MONITOR_H

#include "platform/thread_annotations.h"

namespace CommonDef::internal {

class CAPABILITY("mutex") Monitor {
 public:
  enum Queue { kReaders, kWriters, kDrain, kQueueCount };

  Monitor();
  ~Monitor();  // NOLINT(performance-trivially-destructible): not trivial on POSIX

  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void Lock() ACQUIRE();
  void Unlock() RELEASE();

  // Releases the lock, sleeps on the queue, and holds the lock again on return.
  void Wait(Queue queue) REQUIRES(this);
  void NotifyAll(Queue queue) REQUIRES(this);

 private:
  // Room for the platform's lock and condition variables, constructed in place
  // by the platform's source file (which checks that they fit).
  alignas(8) unsigned char native_[192] = {};
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_MONITOR_H
