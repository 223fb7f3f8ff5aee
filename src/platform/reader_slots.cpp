/*
 * Keeps the table of reader slots and hands them to threads. A thread's first request claims the
 * lowest free index, raises the bound, arranges the give-back at thread exit and caches the slot
 * in thread-local storage.
 */
#include "platform/reader_slots.h"

#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

static_assert(sizeof(ReaderSlot) == kReaderSlotBytes, "a reader slot is one cache line");
// With 8-byte pointers and 4-byte unsigned, kEntries is (64 - 8) / 8 = 7, under 32 bits.
static_assert(ReaderSlot::kEntries < sizeof(unsigned) * 8, "one bit per entry");

ReaderSlot gSlots[kReaderSlotCount] = {};
std::atomic<bool> gSlotTaken[kReaderSlotCount] = {};
std::atomic<unsigned> gSlotBound{0};

unsigned TakeLowestFreeSlot() {
  for (unsigned index = 0; index < kReaderSlotCount; ++index) {
    bool taken = false;
    // The plain load skips taken slots without a costlier exchange. Acquire pairs with the release
    // in GiveBackReaderSlot, so the new owner sees the previous owner's last writes.
    if (!gSlotTaken[index].load(std::memory_order_relaxed) &&
        gSlotTaken[index].compare_exchange_strong(taken, true, std::memory_order_acquire)) {
      unsigned bound = gSlotBound.load(std::memory_order_relaxed);
      // Raises the bound but never lowers it: with bound 3, index 5 makes it 6 and index 1 leaves
      // it. A failed exchange reloads bound.
      while (bound <= index && !gSlotBound.compare_exchange_weak(bound, index + 1, std::memory_order_seq_cst)) {
      }
      return index;
    }
  }
  return kNoReaderSlot;
}

}  // namespace

ReaderSlot* HandOutReaderSlot() {
  ThreadsReaderSlot& self = tThreadsReaderSlot;
  self.asked = true;
  const unsigned index = TakeLowestFreeSlot();
  if (index == kNoReaderSlot) return nullptr;
  GiveBackReaderSlotAtThreadExit(index);
  self.slot = &gSlots[index];
  return self.slot;
}

unsigned ReaderSlotBound() { return gSlotBound.load(std::memory_order_acquire); }

ReaderSlot& ReaderSlotAt(unsigned index) { return gSlots[index]; }

unsigned ReaderSlotIndexOfThisThread() {
  const ReaderSlot* slot = ReaderSlotOfThisThread();
  return slot != nullptr ? static_cast<unsigned>(slot - gSlots) : kNoReaderSlot;
}

void GiveBackReaderSlot(unsigned index) { gSlotTaken[index].store(false, std::memory_order_release); }

}  // namespace CommonDef::internal
