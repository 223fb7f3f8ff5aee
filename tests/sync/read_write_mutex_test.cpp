#include "sync/read_write_mutex.h"

#include "platform/memory_barrier.h"
#include "sync/reader_slots.h"

#include <gtest/gtest.h>

#include "failure_context.h"
#include "reader_slot_index.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using CommonDef::internal::kReaderSlotCount;
using CommonDef::internal::ReaderSlot;
using ThreadLib::ReadWriteMutex;

// A fresh mutex belongs to the first thread that takes it until another
// thread does: a new thread takes and releases a hold, then this thread.
void EndHomeEpoch(ReadWriteMutex& mutex) {
  std::thread([&] {
    mutex.LockRead();
    mutex.Unlock();
  }).join();
  mutex.LockRead();
  mutex.Unlock();
}

// A mutex records shared holds in the threads' reader slots only once its
// read bias is on, which two readers inside at once turn on: this thread and
// then another take a shared hold, and both release it.
void TurnReadBiasOn(ReadWriteMutex& mutex) {
  EndHomeEpoch(mutex);
  mutex.LockRead();
  std::thread([&] {
    mutex.LockRead();
    mutex.Unlock();
  }).join();
  mutex.Unlock();
}

// Starts a writer, checks that it stays out for 50 ms (ample time for a
// wrongly admitted writer to get in) while what holds is inside, then calls
// release() and checks that the writer gets in.
template <typename Release>
void ExpectWriterWaitsFor(ReadWriteMutex& mutex, const char* what, Release release) {
  std::atomic<bool> writerInside{false};
  std::thread writer([&] {
    mutex.LockWrite();
    writerInside = true;
    mutex.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(writerInside) << "a writer entered while " << what << " held the mutex";
  release();
  writer.join();
  EXPECT_TRUE(writerInside);
}

// Unlock() must release exactly the hold that the caller took: after a write
// hold another thread can take the mutex exclusively, after a read hold too.
TEST(ReadWriteMutexTest, UnlockReleasesEitherKindOfHold) {
  ReadWriteMutex mutex;
  for (bool firstExclusive : {true, false}) {
    if (firstExclusive) {
      EXPECT_TRUE(mutex.LockWrite());
      mutex.Unlock();
    } else {
      EXPECT_TRUE(mutex.LockRead());
      mutex.Unlock();
    }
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

// The first thread to take a fresh mutex holds it with plain stores until a
// second thread takes it. Whatever the first holds at that moment, the
// second thread must respect: a writer waits for either kind of hold, a
// reader for an exclusive one, and shares a shared one at once (the first
// thread waits for it inside).
struct HomeHoldCase {
  const char* name;
  bool homeExclusive;
  bool secondExclusive;
};

void PrintTo(const HomeHoldCase& testCase, std::ostream* out) { *out << testCase.name; }

class HomeHoldTest : public ::testing::TestWithParam<HomeHoldCase> {};

void Lock(ReadWriteMutex& mutex, bool exclusive) NO_THREAD_SAFETY_ANALYSIS {
  if (exclusive) {
    mutex.LockWrite();
  } else {
    mutex.LockRead();
  }
}

void Unlock(ReadWriteMutex& mutex) NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }

TEST_P(HomeHoldTest, SecondThreadRespectsTheFirstThreadsHold) {
  const HomeHoldCase& testCase = GetParam();
  const bool shares = !testCase.homeExclusive && !testCase.secondExclusive;
  ReadWriteMutex mutex;
  std::atomic<bool> homeInside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> secondInside{false};
  std::atomic<bool> secondOverlapped{false};
  std::thread home([&] {
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
      Lock(mutex, !testCase.homeExclusive);
      Unlock(mutex);
    }
    Lock(mutex, testCase.homeExclusive);
    homeInside = true;
    // Bounded, so that a reader wrongly kept out fails the test instead of
    // hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release && !(shares && secondInside) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    homeInside = false;
    Unlock(mutex);
  });
  while (!homeInside) std::this_thread::yield();
  std::thread second([&] {
    Lock(mutex, testCase.secondExclusive);
    secondOverlapped = homeInside.load();
    secondInside = true;
    Unlock(mutex);
  });
  if (shares) {
    second.join();
    EXPECT_TRUE(secondOverlapped) << "the second reader waited for the first thread's shared hold";
    home.join();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondInside) << "the second thread entered during the first thread's hold";
  release = true;
  second.join();
  home.join();
  EXPECT_FALSE(secondOverlapped);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HomeHoldTest,
                         ::testing::Values(HomeHoldCase{"SharedThenShared", false, false},
                                           HomeHoldCase{"SharedThenExclusive", false, true},
                                           HomeHoldCase{"ExclusiveThenShared", true, false},
                                           HomeHoldCase{"ExclusiveThenExclusive", true, true}),
                         [](const ::testing::TestParamInfo<HomeHoldCase>& info) {
                           return std::string(info.param.name);
                         });

// The first thread keeps taking holds of either kind while a second thread
// starts taking the mutex: the second thread ends the first's epoch at any
// point of a hold, including the moment the first stores its hold. Writers
// keep two fields equal and find nobody else inside; readers find no writer.
TEST(ReadWriteMutexTest, FirstThreadsHoldsRaceTheSecondThreadsFirstHold) {
  constexpr int kMutexes = 2000;
  constexpr int kHolds = 64;
  std::atomic<long> violations{0};
  for (int round = 0; round < kMutexes; ++round) {
    ReadWriteMutex mutex;
    long first = 0;
    long second = 0;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> started{0};
    auto holds = [&](int offset) {
      started.fetch_add(1);
      while (started.load() < 2) {
      }
      for (int i = 0; i < kHolds; ++i) {
        if ((i + offset) % 3 == 0) {
          ThreadLib::WriteLock hold(mutex);
          if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
          ++first;
          ++second;
          writersInside.fetch_sub(1);
        } else {
          ThreadLib::ReadLock hold(mutex);
          readersInside.fetch_add(1);
          if (writersInside.load() != 0 || first != second) ++violations;
          readersInside.fetch_sub(1);
        }
      }
    };
    {
      ThreadLib::ReadLock claim(mutex);  // this thread's first hold makes the mutex its own
    }
    std::thread other(holds, 1);
    holds(0);
    other.join();
    if (first != second) ++violations;
  }
  EXPECT_EQ(violations.load(), 0);
}

// Writers keep two fields equal; readers must never see them differ.
TEST(ReadWriteMutexTest, WritersExcludeReadersAndEachOther) {
  ReadWriteMutex mutex;
  long first = 0;
  long second = 0;
  std::atomic<long> tornReads{0};
  std::vector<std::thread> threads;
  threads.reserve(3 + 5);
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

// Two readers hold the mutex; the first releases. The second reader's hold
// must still keep a writer out, whether each hold is recorded in its
// thread's reader slot (the mutex's read bias is on) or counted in the mutex
// (the bias is still off, or the thread has no slot). Threads that take a
// hold in between, while the first reader is inside, turn the bias on for
// the second; enough of them, keeping their slots, leave it none.
struct SecondReaderCase {
  const char* name;
  bool biasOn;
  int threadsInBetween;
  bool secondHasSlot;
};

void PrintTo(const SecondReaderCase& testCase, std::ostream* out) { *out << testCase.name; }

// A thread that takes a read hold of mutex at construction and keeps it until
// Release() or destruction.
class ReadHolder {
 public:
  explicit ReadHolder(ReadWriteMutex& mutex)
      : thread_([this, &mutex] {
          mutex.LockRead();
          slot_ = ReaderSlotIndexOfThisThread();
          holds_ = true;
          while (!release_) std::this_thread::yield();
          mutex.Unlock();
        }) {
    while (!holds_) std::this_thread::yield();
  }
  ~ReadHolder() { Release(); }

  ReadHolder(const ReadHolder&) = delete;
  ReadHolder& operator=(const ReadHolder&) = delete;

  unsigned slot() const { return slot_; }
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<unsigned> slot_{0};
  std::atomic<bool> holds_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;  // declared last: it runs only once the flags exist
};

// count threads that each take and release a read hold, so that each is
// handed a reader slot, and keep running (and keep their slots) until
// destruction.
class SlotKeepers {
 public:
  SlotKeepers(ReadWriteMutex& mutex, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &mutex] {
        mutex.LockRead();
        mutex.Unlock();
        ++ready_;
        // Blocked, not polling: hundreds of keepers that woke every
        // millisecond would take a whole core from the threads under test.
        std::unique_lock<std::mutex> hold(endMutex_);
        endChanged_.wait(hold, [this] { return end_; });
      });
    }
    while (ready_ < count) std::this_thread::yield();
  }
  ~SlotKeepers() {
    {
      std::lock_guard<std::mutex> hold(endMutex_);
      end_ = true;
    }
    endChanged_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  SlotKeepers(const SlotKeepers&) = delete;
  SlotKeepers& operator=(const SlotKeepers&) = delete;

 private:
  std::atomic<int> ready_{0};
  std::mutex endMutex_;
  std::condition_variable endChanged_;
  bool end_ = false;
  std::vector<std::thread> threads_;
};

// Writers keep two fields equal and check that nobody else is inside;
// readers check the fields and that no writer is inside. Eighty threads, run
// once with every thread in a reader slot of its own and once with threads
// that keep all but three slots, so that most readers count their holds in
// the mutex while a few record them in their slots; each with either barrier
// kind. With fences every epoch stays fenced; with the process-wide barrier
// the readers' holds move the lock to process-wide epochs, which the writers
// end with the heavy barrier.
struct StressCase {
  const char* name;
  int slotKeepers;
  bool processWide;
};

void PrintTo(const StressCase& testCase, std::ostream* out) { *out << testCase.name; }

class ReadWriteMutexStressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(ReadWriteMutexStressTest, ManyThreadsKeepTheInvariant) {
  if (CommonDef::internal::DecideBarrierKind(GetParam().processWide) != GetParam().processWide) {
    GTEST_SKIP() << "the barrier kind is decided otherwise in this process (by an earlier test)";
  }
  constexpr int kWriters = 8;
  constexpr int kReaders = 72;
  // Past the hold at which a reader of a fenced epoch first looks whether to
  // move its lock to a process-wide epoch (every 1024th hold of a thread).
  constexpr int kRounds = 1100;
  ReadWriteMutex mutex;
  SlotKeepers keepers(mutex, GetParam().slotKeepers);
  long first = 0;
  long second = 0;
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<long> violations{0};
  std::vector<std::thread> threads;
  threads.reserve(kWriters + kReaders);
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ThreadLib::WriteLock hold(mutex);
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
        ++first;
        std::this_thread::yield();
        ++second;
        writersInside.fetch_sub(1);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ThreadLib::ReadLock hold(mutex);
        readersInside.fetch_add(1);
        if (writersInside.load() != 0 || first != second) ++violations;
        readersInside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(first, kWriters * kRounds);
  EXPECT_EQ(second, kWriters * kRounds);
}

constexpr int kAllSlotsButThree = static_cast<int>(kReaderSlotCount) - 3;

// The process-wide cases only where the platform has that barrier (not under
// Wine, say): a case that could only skip is left out, since a skip starts
// googletest's thread-local watcher thread on Windows, which can crash a
// program under Wine as it exits.
std::vector<StressCase> StressCasesOfThisPlatform() {
  const bool processWide = CommonDef::internal::RegisterProcessWideBarrier();
  std::vector<StressCase> cases;
  for (const StressCase& stressCase : {StressCase{"InSlotsFenced", 0, false}, StressCase{"InSlotsProcessWide", 0, true},
                                       StressCase{"MostlyCountedFenced", kAllSlotsButThree, false},
                                       StressCase{"MostlyCountedProcessWide", kAllSlotsButThree, true}}) {
    if (!stressCase.processWide || processWide) cases.push_back(stressCase);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadWriteMutexStressTest, ::testing::ValuesIn(StressCasesOfThisPlatform()),
                         [](const ::testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });

// The first thread's shared hold outlives the epoch that a second reader
// ended without waiting for it: a writer after them must still wait for it.
TEST(ReadWriteMutexTest, WriterAfterTheSecondReaderWaitsForTheFirstThreadsReadHold) {
  ReadWriteMutex mutex;
  ReadHolder first(mutex);
  std::thread([&] {
    mutex.LockRead();
    mutex.Unlock();
  }).join();
  ExpectWriterWaitsFor(mutex, "the first thread", [&] { first.Release(); });
}

class UnlockOfAReadHoldTest : public ::testing::TestWithParam<SecondReaderCase> {};

TEST_P(UnlockOfAReadHoldTest, LeavesTheOtherReadersHoldInPlace) {
  ReadWriteMutex mutex;
  if (GetParam().biasOn) {
    TurnReadBiasOn(mutex);
  } else {
    EndHomeEpoch(mutex);
  }
  ReadHolder firstReader(mutex);
  SlotKeepers inBetween(mutex, GetParam().threadsInBetween);
  ReadHolder secondReader(mutex);
  ASSERT_EQ(secondReader.slot() != kNoReaderSlot, GetParam().secondHasSlot)
      << "the second reader's slot is not as the case needs";
  firstReader.Release();
  ExpectWriterWaitsFor(mutex, "the second reader", [&] { secondReader.Release(); });
}

INSTANTIATE_TEST_SUITE_P(
    ReaderSlots, UnlockOfAReadHoldTest,
    ::testing::Values(SecondReaderCase{"BothInSlots", true, 0, true}, SecondReaderCase{"BothCounted", false, 0, true},
                      SecondReaderCase{"FirstCountedSecondInSlot", false, 1, true},
                      SecondReaderCase{"SecondWithoutSlot", true, static_cast<int>(kReaderSlotCount) - 1, false}),
    [](const ::testing::TestParamInfo<SecondReaderCase>& info) { return std::string(info.param.name); });

// Readers that find a writer wait; as it leaves, the writer turns the read
// bias back on for them, so they may enter through their reader slots. The
// next writer must still find every one of them and wait.
TEST(ReadWriteMutexTest, NextWriterWaitsForTheReadersThatAWriterHeldUp) {
  constexpr int kReaders = 3;
  ReadWriteMutex mutex;
  TurnReadBiasOn(mutex);
  mutex.LockWrite();
  std::atomic<int> readersInside{0};
  std::atomic<bool> releaseReaders{false};
  std::vector<std::thread> readers;
  readers.reserve(kReaders);
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      mutex.LockRead();
      ++readersInside;
      while (!releaseReaders) std::this_thread::yield();
      mutex.Unlock();
    });
  }
  std::this_thread::sleep_for(std::chrono::microseconds(50));  // the readers find the writer
  mutex.Unlock();
  while (readersInside < kReaders) std::this_thread::yield();

  ExpectWriterWaitsFor(mutex, "readers", [&] {
    releaseReaders = true;
    for (std::thread& reader : readers) reader.join();
  });
}

// Takes a shared hold of every mutex, sets locked, then releases the holds
// in releaseOrder, the next one each time released grows. The analysis
// cannot follow holds of mutexes picked at run time.
void HoldAllThenReleaseInOrder(const std::vector<std::unique_ptr<ReadWriteMutex>>& mutexes,
                               const std::vector<unsigned>& releaseOrder, std::atomic<bool>& locked,
                               const std::atomic<unsigned>& released) NO_THREAD_SAFETY_ANALYSIS {
  for (const auto& mutex : mutexes) TurnReadBiasOn(*mutex);
  for (const auto& mutex : mutexes) mutex->LockRead();
  locked = true;
  for (unsigned count = 1; count <= releaseOrder.size(); ++count) {
    while (released.load() < count) std::this_thread::yield();
    mutexes[releaseOrder[count - 1]]->Unlock();
  }
}

// One thread holds more mutexes shared at once than its reader slot has
// entries, so that some holds are recorded in the slot and the rest counted
// in their mutexes. A writer waits on each; releasing the holds in an order
// unlike the locking order must let in exactly the writers whose mutex is no
// longer held.
TEST(ReadWriteMutexTest, NestedReadHoldsReleaseInAnyOrder) {
  constexpr unsigned kHeld = ReaderSlot::kEntries + 2;
  std::vector<std::unique_ptr<ReadWriteMutex>> mutexes;
  for (unsigned i = 0; i < kHeld; ++i) mutexes.push_back(std::make_unique<ReadWriteMutex>());
  std::vector<unsigned> releaseOrder;
  for (unsigned i = 1; i < kHeld; i += 2) releaseOrder.push_back(i);
  for (unsigned i = kHeld; i-- > 0;) {
    if (i % 2 == 0) releaseOrder.push_back(i);
  }

  std::atomic<bool> locked{false};
  std::atomic<unsigned> released{0};
  std::thread reader([&] { HoldAllThenReleaseInOrder(mutexes, releaseOrder, locked, released); });
  while (!locked) std::this_thread::yield();
  std::vector<std::atomic<bool>> writerInside(kHeld);
  std::vector<std::thread> writers;
  for (unsigned i = 0; i < kHeld; ++i) {
    writers.emplace_back([&, i] {
      mutexes[i]->LockWrite();
      writerInside[i] = true;
      mutexes[i]->Unlock();
    });
  }
  // Give wrongly admitted writers ample time to get in.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (unsigned count = 0; count < kHeld; ++count) {
    for (unsigned later = count; later < kHeld; ++later) {
      EXPECT_FALSE(writerInside[releaseOrder[later]]) << "writer " << releaseOrder[later] << " entered a held mutex";
    }
    released = count + 1;
    writers[releaseOrder[count]].join();
    EXPECT_TRUE(writerInside[releaseOrder[count]]);
  }
  reader.join();
}

// A team of threads that keeps the mutex busy without a gap. A reader member
// leaves only while another member holds the mutex too; a writer member
// leaves only while another member waits in LockWrite. A member that finds no
// successor leaves after a bounded wait all the same, so that a lock which
// holds new lockers back for a waiting outsider lets the outsider in. Once
// BoundFromNow() is called the team stops after kMaxHolds further holds: a
// lock that lets the team starve an outsider lets it in only then. The bound
// counts from just before the outsider's lock call, not from the team's
// start, so that a busy machine delaying the outsider's thread cannot use it up.
class HoldingTeam {
 public:
  static constexpr long kMaxHolds = 1000000;

  HoldingTeam(ReadWriteMutex& mutex, bool exclusive) : mutex_(mutex), exclusive_(exclusive) {
    for (int m = 0; m < 4; ++m) members_.emplace_back([this] { Run(); });
    while (holds_.load() < 100) std::this_thread::yield();
  }

  ~HoldingTeam() {
    stop_ = true;
    for (std::thread& member : members_) member.join();
  }

  long holds() const { return holds_.load(); }
  // Returns the hold count at which the team will stop.
  long BoundFromNow() {
    limit_ = holds_.load() + kMaxHolds;
    return limit_;
  }
  int inside() const { return inside_.load(); }

 private:
  void Run() {
    while (!stop_ && holds_.load() < limit_.load()) {
      waiting_.fetch_add(1);
      if (exclusive_) {
        mutex_.LockWrite();
        StayInside();
        mutex_.Unlock();
      } else {
        mutex_.LockRead();
        StayInside();
        mutex_.Unlock();
      }
      holds_.fetch_add(1);
    }
  }

  void StayInside() {
    waiting_.fetch_sub(1);
    inside_.fetch_add(1);
    for (int wait = 0; wait < 2000 && !stop_ && !LeftWithSuccessor(); ++wait) std::this_thread::yield();
    if (!left_) inside_.fetch_sub(1);
    left_ = false;
    waitingSeen_ = 0;
  }

  bool LeftWithSuccessor() {
    // A few more rounds, so that the waiting member is inside LockWrite.
    if (exclusive_) return waiting_.load() > 0 && ++waitingSeen_ > 8;
    int inside = inside_.load();
    while (inside >= 2) {
      if (inside_.compare_exchange_weak(inside, inside - 1)) return left_ = true;
    }
    return false;
  }

  ReadWriteMutex& mutex_;
  const bool exclusive_;
  std::atomic<bool> stop_{false};
  std::atomic<int> waiting_{0};
  std::atomic<int> inside_{0};
  std::atomic<long> holds_{0};
  std::atomic<long> limit_{std::numeric_limits<long>::max()};
  static thread_local bool left_;
  static thread_local int waitingSeen_;
  std::vector<std::thread> members_;
};

thread_local bool HoldingTeam::left_ = false;
thread_local int HoldingTeam::waitingSeen_ = 0;

TEST(ReadWriteMutexTest, WriterIsNotStarvedByOverlappingReaders) {
  ReadWriteMutex mutex;
  HoldingTeam readers(mutex, /*exclusive=*/false);
  const long limit = readers.BoundFromNow();
  mutex.LockWrite();
  const long holdsWhenInside = readers.holds();
  const int readersInside = readers.inside();
  mutex.Unlock();
  EXPECT_LT(holdsWhenInside, limit) << "the writer got in only after the readers stopped";
  EXPECT_EQ(readersInside, 0);
}

TEST(ReadWriteMutexTest, ReaderIsNotStarvedByQueuedWriters) {
  ReadWriteMutex mutex;
  HoldingTeam writers(mutex, /*exclusive=*/true);
  const long limit = writers.BoundFromNow();
  mutex.LockRead();
  const long holdsWhenInside = writers.holds();
  const int writersInside = writers.inside();
  mutex.Unlock();
  EXPECT_LT(holdsWhenInside, limit) << "the reader got in only after the writers stopped";
  EXPECT_EQ(writersInside, 0);
}

#ifndef NDEBUG
// The misuse under test, hidden from the thread-safety analysis: an Unlock()
// after the holds that came before it (none, a shared one, an exclusive one)
// have all been released, or while another thread holds the mutex alone.
// Debug builds must abort with a message instead of taking the count of
// shared holds below zero or releasing the other thread's hold.
struct MisusedUnlock {
  int sharedHolds;
  int exclusiveHolds;
  bool anotherThreadHoldsAlone;
};

void UnlockAfterHolds(const MisusedUnlock& before) NO_THREAD_SAFETY_ANALYSIS {
  ReadWriteMutex mutex;
  for (int hold = 0; hold < before.sharedHolds; ++hold) {
    mutex.LockRead();
    mutex.Unlock();
  }
  for (int hold = 0; hold < before.exclusiveHolds; ++hold) {
    mutex.LockWrite();
    mutex.Unlock();
  }
  if (before.anotherThreadHoldsAlone) std::thread([&] { mutex.LockWrite(); }).join();
  mutex.Unlock();
}

TEST(ReadWriteMutexDeathTest, UnlockWithoutAHoldAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const MisusedUnlock cases[] = {{0, 0, false}, {1, 0, false}, {2, 0, false}, {0, 1, false},
                                 {2, 1, false}, {0, 0, true},  {2, 1, true}};
  for (const MisusedUnlock& before : cases) {
    const FailureContext context(std::to_string(before.sharedHolds) + " shared and " +
                                 std::to_string(before.exclusiveHolds) + " exclusive holds released before" +
                                 (before.anotherThreadHoldsAlone ? ", another thread holds it alone" : ""));
    EXPECT_DEATH(UnlockAfterHolds(before), "misuse: ReadWriteMutex::Unlock without a hold");
  }
}
#endif

}  // namespace
