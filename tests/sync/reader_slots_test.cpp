#include "sync/reader_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "reader_slot_index.h"

namespace {

using CommonDef::internal::kReaderSlotCount;

// Running threads get distinct reader slots until all are taken; the next
// one gets none; threads that end give theirs back. (The main thread keeps a
// slot for the whole program; every other test's threads have ended when
// this test runs.)
TEST(ReaderSlotTest, RunningThreadsHoldDistinctSlotsAndEndedOnesGiveThemBack) {
  const auto slotOfANewThread = [] {
    unsigned slot = 0;
    std::thread([&] { slot = ReaderSlotIndexOfThisThread(); }).join();
    return slot;
  };
  const unsigned mainThreadSlot = ReaderSlotIndexOfThisThread();
  ASSERT_NE(mainThreadSlot, kNoReaderSlot);
  const unsigned lowestFree = slotOfANewThread();
  EXPECT_EQ(slotOfANewThread(), lowestFree) << "an ended thread's slot went to waste";

  std::vector<unsigned> slots{mainThreadSlot};
  std::atomic<bool> end{false};
  std::vector<std::thread> running;
  for (unsigned i = 1; i <= kReaderSlotCount; ++i) {
    std::atomic<bool> assigned{false};
    unsigned slot = 0;
    running.emplace_back([&] {
      slot = ReaderSlotIndexOfThisThread();
      assigned = true;
      while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!assigned) std::this_thread::yield();
    slots.push_back(slot);
  }
  const unsigned beyondTheSlots = slots.back();
  slots.pop_back();
  std::vector<unsigned> sorted(slots);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two running threads share a slot";
  EXPECT_EQ(sorted.back(), kReaderSlotCount - 1);
  EXPECT_EQ(beyondTheSlots, kNoReaderSlot) << "a thread got a slot although all were taken";
  end = true;
  for (std::thread& thread : running) thread.join();
  EXPECT_EQ(slotOfANewThread(), lowestFree);
}

}  // namespace
