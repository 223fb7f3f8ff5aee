#include "platform/memory_barrier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread_hooks.h"

namespace {

using CommonDef::internal::CpuPause;

// Two threads that meet at Wait(): each returns once both have called it.
class SpinBarrier {
 public:
  void Wait() {
    const unsigned generation = generation_.load();
    if (arrived_.fetch_add(1) == 1) {
      arrived_ = 0;
      generation_.fetch_add(1);
      return;
    }
    for (unsigned spin = 0; generation_.load() == generation; ++spin) {
      if (spin % 1024 == 1023) {
        std::this_thread::yield();
      } else {
        CpuPause();
      }
    }
  }

 private:
  std::atomic<unsigned> arrived_{0};
  std::atomic<unsigned> generation_{0};
};

struct alignas(64) Cell {
  std::atomic<int> value{0};
};

// The store-buffering pattern, run in rounds on two threads that start each
// round together:
//   side A: x = 1; barrierA(); a = y
//   side B: y = 1; barrierB(); b = x
// Returns the number of rounds in which a == 0 and b == 0, that is, in which
// both loads overtook the other side's store. Stops early once that count
// reaches stopAt.
template <typename BarrierA, typename BarrierB>
long CountOvertakingRounds(long rounds, long stopAt, BarrierA barrierA, BarrierB barrierB) {
  Cell x;
  Cell y;
  Cell seenByB;
  SpinBarrier meet;
  std::atomic<bool> stop{false};
  long overtaking = 0;
  std::thread sideB([&] {
    for (;;) {
      meet.Wait();
      if (stop.load()) return;
      y.value.store(1, std::memory_order_relaxed);
      barrierB();
      seenByB.value.store(x.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
      meet.Wait();
    }
  });
  for (long round = 0; round < rounds && overtaking < stopAt; ++round) {
    x.value.store(0);
    y.value.store(0);
    meet.Wait();
    x.value.store(1, std::memory_order_relaxed);
    barrierA();
    const int seenByA = y.value.load(std::memory_order_relaxed);
    meet.Wait();
    if (seenByA == 0 && seenByB.value.load() == 0) ++overtaking;
  }
  stop = true;
  meet.Wait();
  sideB.join();
  return overtaking;
}

const auto kCompilerBarrier = [] {
  std::atomic_signal_fence(std::memory_order_seq_cst);
};

bool TwoThreadsRunAtOnce() { return std::thread::hardware_concurrency() >= 2; }

// Shows that the test below can see a reordering at all: with compiler
// barriers only, a processor with store buffers (any x86) lets a load
// overtake the store before it in some rounds.
TEST(StoreBufferingLitmusTest, WithoutProcessorBarriersALoadOvertakesAStore) {
  if (!TwoThreadsRunAtOnce()) GTEST_SKIP() << "needs two processors";
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's checks between the store and the load hide the reordering";
#endif
  EXPECT_GT(CountOvertakingRounds(2000000, 1, kCompilerBarrier, kCompilerBarrier), 0)
      << "no reordering seen: the barrier test proves nothing on this machine";
}

// The pair that ReadWriteMutex's reader and writer use: no round may end with
// both loads overtaking, whichever barrier kind the platform gave.
TEST(StoreBufferingLitmusTest, LightAndHeavyBarriersForbidTheReordering) {
  if (!TwoThreadsRunAtOnce()) GTEST_SKIP() << "needs two processors";
  const bool processWide = CommonDef::internal::UsesProcessWideBarrier();
  RecordProperty("barrier", processWide ? "process-wide" : "fences");
  EXPECT_EQ(CountOvertakingRounds(50000, 1, &CommonDef::internal::LightBarrier, &CommonDef::internal::HeavyBarrier), 0)
      << "with " << (processWide ? "the process-wide barrier" : "fences");
}

}  // namespace
