// The parking the locks sleep on (src/platform/thread_parking.h). On Windows
// these tests also run in sync_parking_fallback_test, whose objects of the
// library park on the Windows 7 table alone, never on WaitOnAddress.
#include "platform/thread_parking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace {

using CommonDef::internal::ParkWhileEqual;
using CommonDef::internal::UnparkAll;
using CommonDef::internal::UnparkOne;
using std::chrono::milliseconds;

// Longer than any wait below can take unless a wake-up is lost; CTest's limit
// ends the program first.
constexpr milliseconds kForever{600000};

TEST(ThreadParking, ReturnsAtOnceWhenTheWordDiffers) {
  std::atomic<std::uint32_t> word{7};
  EXPECT_TRUE(ParkWhileEqual(word, 6, kForever));
}

TEST(ThreadParking, ReportsATimeoutWhenNobodyWakes) {
  std::atomic<std::uint32_t> word{0};
  bool woken = true;
  // A spurious return is allowed; a timeout must be reported eventually.
  for (int attempt = 0; attempt < 100 && woken; ++attempt) woken = ParkWhileEqual(word, 0, milliseconds(5));
  EXPECT_FALSE(woken);
}

// Two threads hand a turn back and forth only through park and unpark, with
// waits that never time out: a wake-up lost between a thread's check of the
// word and its sleep hangs the test. Words that share a fallback bucket are
// exercised by the neighbouring pairs.
void PingPong(bool wakeAll) {
  constexpr std::uint32_t kRounds = 2000;
  constexpr std::size_t kPairs = 4;
  std::atomic<std::uint32_t> turns[kPairs]{};
  auto wake = [wakeAll](std::atomic<std::uint32_t>& turn) {
    wakeAll ? UnparkAll(turn) : UnparkOne(turn);
  };
  auto player = [&](std::atomic<std::uint32_t>& turn, std::uint32_t parity) {
    for (std::uint32_t round = parity; round < kRounds; round += 2) {
      for (std::uint32_t seen = turn.load(); seen != round; seen = turn.load()) ParkWhileEqual(turn, seen, kForever);
      turn.store(round + 1);
      wake(turn);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(2 * kPairs);
  for (std::atomic<std::uint32_t>& turn : turns) {
    threads.emplace_back(player, std::ref(turn), 0U);
    threads.emplace_back(player, std::ref(turn), 1U);
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::atomic<std::uint32_t>& turn : turns) EXPECT_EQ(turn.load(), kRounds);
}

TEST(ThreadParking, NoWakeUpIsLostWithUnparkOne) { PingPong(false); }

TEST(ThreadParking, NoWakeUpIsLostWithUnparkAll) { PingPong(true); }

TEST(ThreadParking, UnparkAllWakesEveryParkedThread) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<int> returned{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([&] {
      while (word.load() == 0) ParkWhileEqual(word, 0, kForever);
      returned.fetch_add(1);
    });
  }
  word.store(1);
  UnparkAll(word);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(returned.load(), 8);
}

}  // namespace
