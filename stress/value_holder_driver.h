// File: value_holder_driver.h
//
// The value holders in the stress program: each thread's own P2pSessionMgr
// and LocalIpAddress, their copies, and the process-wide instances, which
// the holders do not lock: the program uses them under a lock of its own, as
// a host must. Each must hand back what was stored.
#ifndef COMMONDEF_STRESS_VALUE_HOLDER_DRIVER_H
#define COMMONDEF_STRESS_VALUE_HOLDER_DRIVER_H

#include <mutex>

#include "CommonDefSettings.h"
#include "stress_thread.h"

// One per worker thread, used on that thread; processWideLock is shared by
// all of them.
class ValueHolderDriver {
 public:
  ValueHolderDriver(StressThread& thread, std::mutex& processWideLock)
      : thread_(thread), processWideLock_(processWideLock) {}

  void Step();

 private:
  StressThread& thread_;
  std::mutex& processWideLock_;
  P2pSessionMgr session_;
  LocalIpAddress addresses_;
};

#endif  // COMMONDEF_STRESS_VALUE_HOLDER_DRIVER_H
