// File: worker.h
//
// One worker thread of the stress program: it plays the run in rounds of
// four phases, meeting the other workers at a barrier between them, and in
// each phase picks operations of every subsystem at random (contexts 40%,
// GUID 25%, plugins 20%, log 10%, value holders 5%).
#ifndef COMMONDEF_STRESS_WORKER_H
#define COMMONDEF_STRESS_WORKER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "CommonDefPlugin.h"
#include "context_driver.h"
#include "guid_driver.h"
#include "log_driver.h"
#include "plugin_driver.h"
#include "stress_thread.h"
#include "value_holder_driver.h"

// Threads meet between the phases of a round.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int parties_;
  int waiting_ = 0;
  long generation_ = 0;
};

// What all workers of one run share.
struct StressRun {
  int threads;
  int opsPerThread;
  uint64_t seed;
  Barrier barrier;
  GuidRound round;
  KZ_PLUGIN_MANAGER plugins;
  std::mutex settingsLock;  // the host's part: the value holders are not locked
};

// Made and run on its own thread.
class Worker {
 public:
  Worker(StressRun& run, int index);

  void Run();

 private:
  void PlayRound(int round, int ops);
  void PlayPhase(int round, int ops, GuidPhase phase);

  StressRun& run_;
  StressThread thread_;
  ContextDriver contexts_;
  GuidDriver guid_;
  PluginDriver plugins_;
  LogDriver log_;
  ValueHolderDriver valueHolders_;
};

#endif  // COMMONDEF_STRESS_WORKER_H
