// Linked into sync_parking_fallback_test only, whose objects of the library
// park on the table that Windows 7 gets and on nothing else: their platform
// layer is built with thread_parking_table_only_win.cpp in place of
// thread_parking_win.cpp, so no code in this program looks up or calls
// WaitOnAddress. The test below shows from outside that the locks' parking is
// that table: a wake-up reaches a thread parked on another word of the same
// bucket, which WaitOnAddress would leave asleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>

#include "platform/thread_parking.h"
#include "platform/thread_parking_win.h"

namespace {

using CommonDef::internal::kParkingTableBucketBits;
using CommonDef::internal::ParkingTableBucket;
using CommonDef::internal::ParkWhileEqual;
using CommonDef::internal::UnparkOne;
using Word = std::atomic<std::uint32_t>;

// Twice as many words as buckets: two of them share one.
constexpr std::size_t kWords = std::size_t{2} << kParkingTableBucketBits;

std::pair<Word*, Word*> TwoWordsOfOneBucket(Word (&words)[kWords]) {
  for (std::size_t first = 0; first < kWords; ++first) {
    for (std::size_t second = first + 1; second < kWords; ++second) {
      if (ParkingTableBucket(&words[first]) == ParkingTableBucket(&words[second])) {
        return {&words[first], &words[second]};
      }
    }
  }
  return {nullptr, nullptr};
}

TEST(ParkingTable, AWakeUpReachesAThreadParkedOnAnotherWordOfItsBucket) {
  Word words[kWords]{};
  const std::pair<Word*, Word*> pair = TwoWordsOfOneBucket(words);
  Word* const parked = pair.first;
  Word* const woken = pair.second;
  ASSERT_NE(parked, nullptr);
  // Nothing changes *parked: only a wake-up of its bucket, or the end of
  // this time, ends the park. Under WaitOnAddress the time runs out.
  constexpr std::chrono::seconds kLongerThanAnyWakeUp{20};
  std::atomic<bool> returned{false};
  bool returnedWoken = false;
  std::thread sleeper([&] {
    returnedWoken = ParkWhileEqual(*parked, 0, kLongerThanAnyWakeUp);
    returned.store(true);
  });
  // Until the sleeper is parked a wake-up finds nobody: wake until it returns.
  while (!returned.load()) {
    UnparkOne(*woken);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sleeper.join();
  EXPECT_TRUE(returnedWoken) << "the park ran out of time: no wake-up of the other word reached it";
}

}  // namespace
