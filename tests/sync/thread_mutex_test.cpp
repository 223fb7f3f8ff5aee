#include "sync/thread_mutex.h"

#include "platform/thread_annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

int ThreadsForContention() { return std::max(8, 2 * static_cast<int>(std::thread::hardware_concurrency())); }

void Work(int steps) {
  std::atomic<int> sink{0};
  for (int step = 0; step < steps; ++step) sink.fetch_add(1, std::memory_order_relaxed);
}

// Runs critical sections that notice when another thread is inside at the
// same time. The plain counter also lets ThreadSanitizer see any overlap.
class ExclusionChecker {
 public:
  void CriticalSection(int workSteps, std::chrono::microseconds sleep) {
    ThreadLib::MutexLock hold(mutex_);
    if (occupants_.fetch_add(1, std::memory_order_relaxed) != 0) overlaps_.fetch_add(1, std::memory_order_relaxed);
    ++counter_;
    Work(workSteps);
    if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
    occupants_.fetch_sub(1, std::memory_order_relaxed);
  }

  int Overlaps() const { return overlaps_.load(); }
  long Counter() {
    ThreadLib::MutexLock hold(mutex_);
    return counter_;
  }

 private:
  ThreadLib::ThreadMutex mutex_;
  std::atomic<int> occupants_{0};
  std::atomic<int> overlaps_{0};
  long counter_ = 0;
};

struct ContentionCase {
  const char* name;
  int threads;  // 0: ThreadsForContention()
  int iterations;
  int workInside;
  int workOutside;
  std::chrono::microseconds sleepInside;
};

class ThreadMutexContentionTest : public testing::TestWithParam<ContentionCase> {};

TEST_P(ThreadMutexContentionTest, ExcludesAndLosesNoThread) {
  const ContentionCase& c = GetParam();
  const int threads = c.threads != 0 ? c.threads : ThreadsForContention();
  ExclusionChecker checker;
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < c.iterations; ++i) {
        checker.CriticalSection(c.workInside, c.sleepInside);
        Work(c.workOutside);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(checker.Overlaps(), 0);
  EXPECT_EQ(checker.Counter(), long{threads} * c.iterations);
}

// Back to back: the releasing thread takes the mutex again at once (barging).
// Short sections with room between them: spinning newcomers take it over.
// Sleeping holders: every waiter gives up spinning and parks, so each release
// must wake one, with more threads than cores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadMutexContentionTest,
    testing::Values(ContentionCase{"BackToBack", 0, 5000, 0, 0, std::chrono::microseconds(0)},
                    ContentionCase{"ShortSectionsWithGaps", 0, 5000, 20, 200, std::chrono::microseconds(0)},
                    ContentionCase{"SleepingHolders", 0, 20, 0, 0, std::chrono::milliseconds(1)}),
    [](const testing::TestParamInfo<ContentionCase>& info) { return std::string(info.param.name); });

// Threads that arrive while the mutex is held long enough for all of them to
// park must all get it once it is released, round after round.
TEST(ThreadMutexTest, WakesEveryParkedThreadInTurn) {
  ThreadLib::ThreadMutex mutex;
  constexpr int kRounds = 10;
  const int waiters = ThreadsForContention();
  std::atomic<int> arrived{0};
  long acquisitions = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    mutex.Lock();
    threads.reserve(waiters);
    for (int t = 0; t < waiters; ++t) {
      threads.emplace_back([&] {
        arrived.fetch_add(1);
        ThreadLib::MutexLock hold(mutex);
        ++acquisitions;
      });
    }
    while (arrived.load() < waiters * (round + 1)) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the spin limit
    mutex.Unlock();
    for (std::thread& thread : threads) thread.join();
  }
  ThreadLib::MutexLock hold(mutex);
  EXPECT_EQ(acquisitions, long{kRounds} * waiters);
}

// A thread that takes the mutex back to back must not keep a waiter out
// indefinitely. The hog stops as soon as the waiter is through, or after a
// bound far beyond the waiter's patience.
TEST(ThreadMutexTest, WaiterIsNotPassedOverByAThreadLockingBackToBack) {
  ThreadLib::ThreadMutex mutex;
  std::atomic<bool> hogRunning{false};
  std::atomic<bool> waiterThrough{false};
  bool hogGaveUp = false;
  std::thread hog([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiterThrough.load()) {
      for (int i = 0; i < 1000; ++i) {
        ThreadLib::MutexLock hold(mutex);
        hogRunning.store(true, std::memory_order_relaxed);
        Work(200);  // the mutex is free only for the moment between sections
      }
      if (std::chrono::steady_clock::now() > giveUp) {
        hogGaveUp = true;
        break;
      }
    }
  });
  while (!hogRunning.load()) std::this_thread::yield();
  {
    ThreadLib::MutexLock hold(mutex);
    waiterThrough.store(true);
  }
  hog.join();
  EXPECT_FALSE(hogGaveUp);
}

TEST(ThreadMutexTest, GuardReleasesWhenAnExceptionLeavesTheScope) {
  ThreadLib::ThreadMutex mutex;
  try {
    ThreadLib::MutexLock hold(mutex);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  bool lockedElsewhere = false;
  std::thread other([&] {
    ThreadLib::MutexLock hold(mutex);
    lockedElsewhere = true;
  });
  other.join();
  EXPECT_TRUE(lockedElsewhere);
}

// The misuse under test, hidden from the thread-safety analysis.
void UnlockUnheld(ThreadLib::ThreadMutex& mutex) NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }

TEST(ThreadMutexDeathTest, UnlockOfAFreeMutexAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadLib::ThreadMutex mutex;
  EXPECT_DEATH(UnlockUnheld(mutex), "misuse: ThreadMutex::Unlock");
}

}  // namespace
