// A thread that is already running when a test needs a reader slot handed
// out at a moment of its choosing: TakeSlot() has it ask for its first slot
// and returns the slot's index, or kNoAnswer if it has not answered within
// kPatience; it keeps the slot until the taker is destroyed. The
// constructor returns once the thread runs. And the slot that a thread
// started now is handed.
#ifndef COMMONDEF_TESTS_SYNC_SLOT_TAKER_H
#define COMMONDEF_TESTS_SYNC_SLOT_TAKER_H

#include <atomic>
#include <chrono>
#include <thread>

#include "reader_slot_index.h"

class SlotTaker {
 public:
  SlotTaker()
      : thread_([this] {
          running_ = true;
          while (!asked_.load()) std::this_thread::yield();
          slot_.store(ReaderSlotIndexOfThisThread());
          while (!done_.load()) std::this_thread::yield();
        }) {
    while (!running_.load()) std::this_thread::yield();
  }
  ~SlotTaker() {
    asked_ = true;
    done_ = true;
    thread_.join();
  }

  SlotTaker(const SlotTaker&) = delete;
  SlotTaker& operator=(const SlotTaker&) = delete;

  static constexpr unsigned kNoAnswer = ~0u;
  static constexpr std::chrono::seconds kPatience{10};

  unsigned TakeSlot() {
    asked_ = true;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    unsigned slot = kNoAnswer;
    while ((slot = slot_.load()) == kNoAnswer && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return slot;
  }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> asked_{false};
  std::atomic<bool> done_{false};
  std::atomic<unsigned> slot_{kNoAnswer};
  std::thread thread_;
};

// The slot a thread started now is handed: the lowest free one.
inline unsigned SlotOfANewThread() {
  unsigned slot = 0;
  std::thread([&] { slot = ReaderSlotIndexOfThisThread(); }).join();
  return slot;
}

#endif  // COMMONDEF_TESTS_SYNC_SLOT_TAKER_H
