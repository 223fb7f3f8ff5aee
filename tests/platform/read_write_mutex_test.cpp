#include "platform/read_write_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using ThreadLib::ReadWriteMutex;

// Unlock() must release exactly the hold that the caller took: after a write
// hold another thread can take the mutex exclusively, after a read hold too.
TEST(ReadWriteMutexTest, UnlockReleasesEitherKindOfHold) {
  ReadWriteMutex mutex;
  for (bool firstExclusive : {true, false}) {
    if (firstExclusive) {
      EXPECT_TRUE(mutex.LockWrite());
    } else {
      EXPECT_TRUE(mutex.LockRead());
    }
    mutex.Unlock();
    std::thread writer([&] {
      mutex.LockWrite();
      mutex.Unlock();
    });
    writer.join();
    std::thread reader([&] {
      mutex.LockRead();
      mutex.Unlock();
    });
    reader.join();
  }
}

TEST(ReadWriteMutexTest, ReadersShareTheMutex) {
  ReadWriteMutex mutex;
  mutex.LockRead();
  std::atomic<bool> secondReaderInside{false};
  std::thread reader([&] {
    mutex.LockRead();
    secondReaderInside = true;
    mutex.Unlock();
  });
  reader.join();  // would never return if readers excluded one another
  mutex.Unlock();
  EXPECT_TRUE(secondReaderInside);
}

// Writers keep two fields equal; readers must never see them differ.
TEST(ReadWriteMutexTest, WritersExcludeReadersAndEachOther) {
  ReadWriteMutex mutex;
  long first = 0;
  long second = 0;
  std::atomic<long> tornReads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ThreadLib::WriteLock hold(mutex);
        ++first;
        ++second;
      }
    });
  }
  for (int r = 0; r < 5; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ThreadLib::ReadLock hold(mutex);
        if (first != second) ++tornReads;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(tornReads.load(), 0);
  EXPECT_EQ(first, 15000);
  EXPECT_EQ(second, 15000);
}

}  // namespace
