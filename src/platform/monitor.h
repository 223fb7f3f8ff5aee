// File: monitor.h
//
// CommonDef::internal::Monitor: the platform lock with one condition queue on
// which a ReadWriteMutex writer sleeps until the readers have left
// (read_write_mutex.cpp). Internal to the thread layer. The mutexes share a
// small table of monitors, so a notification may reach waiters of other
// mutexes too: notify all, and wait in a loop over the condition.
//
// POSIX: a pthread mutex and a pthread condition variable
// (monitor_posix.cpp). Windows: an SRWLOCK and a CONDITION_VARIABLE
// (monitor_win.cpp). Wait() may return without a notification, so callers
// wait in a loop over their condition. A failure of the platform primitive
// aborts the process.
#ifndef COMMONDEF_PLATFORM_MONITOR_H
#define COMMONDEF_PLATFORM_MONITOR_H

#include "platform/thread_annotations.h"

namespace CommonDef::internal {

class CAPABILITY("mutex") Monitor {
 public:
  Monitor();
  ~Monitor();  // NOLINT(performance-trivially-destructible): not trivial on POSIX

  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void Lock() ACQUIRE();
  void Unlock() RELEASE();

  // Releases the lock, sleeps on the queue, and holds the lock again on return.
  void Wait() REQUIRES(this);
  void NotifyAll() REQUIRES(this);

 private:
  // Room for the platform's lock and condition variable, constructed in place
  // by the platform's source file (which checks that they fit).
  alignas(8) unsigned char native_[192] = {};
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_MONITOR_H
