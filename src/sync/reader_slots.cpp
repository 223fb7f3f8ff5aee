#include "sync/reader_slots.h"

#include <utility>

#include "platform/must.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

static_assert(sizeof(ReaderSlot) == kReaderSlotBytes, "a reader slot is one cache line");

ReaderSlot gSlots[kReaderSlotCount] = {};
std::atomic<bool> gSlotTaken[kReaderSlotCount] = {};
std::atomic<unsigned> gSlotBound{0};

constexpr unsigned kNoFreeSlot = kReaderSlotCount;

unsigned TakeLowestFreeSlot() {
  for (unsigned index = 0; index < kReaderSlotCount; ++index) {
    bool taken = false;
    if (!gSlotTaken[index].load(std::memory_order_relaxed) &&
        gSlotTaken[index].compare_exchange_strong(taken, true, std::memory_order_acquire)) {
      unsigned bound = gSlotBound.load(std::memory_order_relaxed);
      while (bound <= index && !gSlotBound.compare_exchange_weak(bound, index + 1, std::memory_order_seq_cst)) {
      }
      return index;
    }
  }
  return kNoFreeSlot;
}

void GiveBack(unsigned index) { gSlotTaken[index].store(false, std::memory_order_release); }

// The thread-exit callback: from here on the thread counts its shared holds
// in the locks, and its slot is the next thread's.
void EndReaderSlotOfThisThread(unsigned index) {
  COMMONDEF_MUST(LoadThreadWord() == &gSlots[index], "a thread ends with a reader slot that is not its own");
  StoreThreadWord(&gNoFreeEntrySlot);
  GiveBack(index);
}

// Atomics cannot be copied, so the pack initializes each entry in place; Index only repeats value.
template <std::size_t... Index>
constexpr ReaderSlot SlotWithEveryEntry(std::uintptr_t value, std::index_sequence<Index...>) {
  return ReaderSlot{{((void)Index, value)...}};
}

}  // namespace

// Constant-initialized (SlotWithEveryEntry is constexpr): nothing runs at load.
ReaderSlot gNoFreeEntrySlot =  // NOLINT(cert-err58-cpp)
    SlotWithEveryEntry(kNoLockEntry, std::make_index_sequence<ReaderSlot::kEntries>{});

ReaderSlot* HandOutReaderSlot() {
  ReaderSlot* slot = &gNoFreeEntrySlot;
  const unsigned index = TakeLowestFreeSlot();
  if (index != kNoFreeSlot) {
    if (CallAtThreadExit(&EndReaderSlotOfThisThread, index)) {
      slot = &gSlots[index];
    } else {
      GiveBack(index);
    }
  }
  StoreThreadWord(slot);
  return slot;
}

unsigned ReaderSlotBound() { return gSlotBound.load(std::memory_order_acquire); }

ReaderSlot& ReaderSlotAt(unsigned index) { return gSlots[index]; }

}  // namespace CommonDef::internal
