// File: watchdog.h
//
// Watchdog: ends the program with a failure, naming what was running, unless
// it is destroyed within its patience. It turns a deadlock into a failing
// test instead of a hung one; a test that merely runs slowly stays far below
// the patience.
#ifndef COMMONDEF_TESTS_SUPPORT_WATCHDOG_H
#define COMMONDEF_TESTS_SUPPORT_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifdef _WIN32
#  include <windows.h>
#endif

class Watchdog {
 public:
  explicit Watchdog(const char* what, std::chrono::seconds patience = std::chrono::seconds(60))
      : thread_([this, what, patience] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!doneChanged_.wait_for(hold, patience, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s still running after %lld s: deadlock\n", what,
                         static_cast<long long>(patience.count()));
            std::fflush(stderr);
#ifdef _WIN32
            // _Exit goes through ExitProcess, which waits for the loader
            // lock: a deadlocked plugin initialiser may hold it.
            TerminateProcess(GetCurrentProcess(), 1);
#endif
            std::_Exit(1);
          }
        }) {
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    doneChanged_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  std::thread thread_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_WATCHDOG_H
