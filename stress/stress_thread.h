// File: stress_thread.h
//
// StressThread: what the drivers of one worker thread share: its index, its
// random sequence (from the run's seed and the index, so a seed replays a
// run), a serial number and the thread's LineChecker. Belongs to its thread.
#ifndef COMMONDEF_STRESS_STRESS_THREAD_H
#define COMMONDEF_STRESS_STRESS_THREAD_H

#include <cstdint>
#include <random>

#include "stress_check.h"

class StressThread {
 public:
  StressThread(uint64_t seed, int index) : index_(index), random_(seed * 1000003u + static_cast<uint64_t>(index)) {}

  int index() const { return index_; }

  // The next random value below `bound` (which must not be 0).
  uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
  // The next random value, all 32 bits of it.
  uint32_t NextWord() { return static_cast<uint32_t>(random_()); }
  // 1, 2, 3, ...: tells this thread's records and lines apart.
  uint32_t NextSerial() { return ++serial_; }

  LineChecker& lines() { return lines_; }

 private:
  const int index_;
  std::mt19937_64 random_;
  uint32_t serial_ = 0;
  LineChecker lines_;
};

#endif  // COMMONDEF_STRESS_STRESS_THREAD_H
