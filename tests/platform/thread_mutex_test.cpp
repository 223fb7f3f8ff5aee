/*
 * Checks that ThreadMutex, held through the MutexLock guard, keeps a plain counter exact under
 * eight threads and is let go when an exception unwinds the guard.
 */
#include "platform/thread_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ThreadMutexTest, SerialisesIncrementsFromManyThreads) {
  ThreadLib::ThreadMutex mutex;
  long counter = 0;
  constexpr int kThreads = 8;
  constexpr int kIncrements = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        ThreadLib::MutexLock hold(mutex);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kIncrements);
}

TEST(ThreadMutexTest, GuardReleasesWhenAnExceptionLeavesTheScope) {
  ThreadLib::ThreadMutex mutex;
  try {
    ThreadLib::MutexLock hold(mutex);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  bool lockedElsewhere = false;
  // A separate thread takes the lock, so the result does not depend on whether the owner could
  // lock twice; a mutex still held would block the join.
  std::thread other([&] {
    ThreadLib::MutexLock hold(mutex);
    lockedElsewhere = true;
  });
  other.join();
  EXPECT_TRUE(lockedElsewhere);
}

}  // namespace
