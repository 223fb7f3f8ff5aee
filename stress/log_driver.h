// File: log_driver.h
//
// The log in the stress program: lines of the program's own, short ones and
// long ones (which take the library's second formatting path). Every line
// must be delivered whole, exactly once, on the thread whose call wrote it,
// and Kz_Write_Log must return its length.
#ifndef COMMONDEF_STRESS_LOG_DRIVER_H
#define COMMONDEF_STRESS_LOG_DRIVER_H

#include "stress_thread.h"

// One per worker thread, used on that thread.
class LogDriver {
 public:
  explicit LogDriver(StressThread& thread) : thread_(thread) {}

  void Step();

 private:
  StressThread& thread_;
};

#endif  // COMMONDEF_STRESS_LOG_DRIVER_H
