/*
 * Splits a worker's operations into rounds and plays each in steps separated by a barrier: the
 * worker with index 0 loads and closes the GUID round, and random operations fill the two phases
 * between.
 */
#include "worker.h"

#include <algorithm>

namespace {

constexpr int kOpsPerRound = 400;

}  // namespace

void Barrier::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Waiters watch the generation, since waiting_ is back at 0 before they wake and may already be
  // counting the next meeting.
  const long generation = generation_;
  if (++waiting_ == parties_) {
    waiting_ = 0;
    ++generation_;
    changed_.notify_all();
    return;
  }
  changed_.wait(hold, [&] { return generation_ != generation; });
}

Worker::Worker(StressRun& run, int index)
    : run_(run),
      thread_(run.seed, index),
      contexts_(thread_),
      guid_(thread_, run.round, run.threads),
      plugins_(thread_, run.plugins),
      log_(thread_),
      valueHolders_(thread_, run.settingsLock) {}

void Worker::Run() {
  // Rounded up: 401 operations make 2 rounds, of 400 and 1.
  const int rounds = (run_.opsPerThread + kOpsPerRound - 1) / kOpsPerRound;
  int remaining = run_.opsPerThread;
  for (int round = 0; round < rounds; ++round) {
    const int ops = std::min(remaining, kOpsPerRound);
    remaining -= ops;
    PlayRound(round, ops);
  }
  contexts_.FreeAll();
  plugins_.UnregisterAll();
}

void Worker::PlayRound(int round, int ops) {
  const bool leader = thread_.index() == 0;
  guid_.BeginRound();
  // Every worker must make the same four Wait calls each round, or the others block for good.
  run_.barrier.Wait();
  if (leader) guid_.LoadRound(round);
  run_.barrier.Wait();
  PlayPhase(round, ops / 2, GuidPhase::kTranslate);
  run_.barrier.Wait();
  PlayPhase(round, ops - ops / 2, GuidPhase::kAddIdentities);
  run_.barrier.Wait();
  if (leader) guid_.CloseRound();
}

void Worker::PlayPhase(int round, int ops, GuidPhase phase) {
  for (int i = 0; i < ops; ++i) {
    const uint32_t pick = thread_.Next(100);
    if (pick < 40) {
      contexts_.Step();
    } else if (pick < 65) {
      guid_.Step(round, phase);
    } else if (pick < 85) {
      plugins_.Step();
    } else if (pick < 95) {
      log_.Step();
    } else {
      valueHolders_.Step();
    }
  }
}
