// File: reader_slots.h
//
// The process-wide table of reader slots that every ReadWriteMutex shares:
// one cache line per running thread, whose entries record the mutexes the
// thread holds shared (0 marks a free entry), so that a shared hold writes
// only memory no other thread writes. Only the owning thread writes its
// entries; a mutex's writer reads those of every slot handed out so far.
// Internal; every function may be called from any thread.
//
// A thread is handed the lowest free slot when it first asks and keeps it
// until its end begins (CallAtThreadExit, thread_hooks.h), when it gives the
// slot back, free by then, and takes gNoFreeEntrySlot instead. So does a
// thread that finds every slot taken, or whose end has begun where the
// platform can tell: its locks count its shared holds in the lock, and code
// late in its end never writes the slot the next thread is handed.
#ifndef COMMONDEF_SYNC_READER_SLOTS_H
#define COMMONDEF_SYNC_READER_SLOTS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/lock_constants.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {

constexpr unsigned kReaderSlotCount = 256;
constexpr std::size_t kReaderSlotBytes = kCacheLineBytes;

struct alignas(kReaderSlotBytes) ReaderSlot {
  static constexpr unsigned kEntries = kReaderSlotBytes / sizeof(std::uintptr_t);
  // 0, or a lock the thread holds shared, whose aligned address leaves the
  // low bit to the lock.
  std::atomic<std::uintptr_t> entries[kEntries];
};

// The slot of a thread that has none: every entry holds kNoLockEntry, no
// lock's address, so a lock finds neither a free entry nor its own.
constexpr std::uintptr_t kNoLockEntry = 2;
extern ReaderSlot gNoFreeEntrySlot;

// The calling thread's slot or gNoFreeEntrySlot; null until it first asks.
inline ReaderSlot* AssignedReaderSlot() { return static_cast<ReaderSlot*>(LoadThreadWord()); }

// Hands the calling thread its slot, or gNoFreeEntrySlot.
ReaderSlot* HandOutReaderSlot();

// Never null.
inline ReaderSlot* ReaderSlotOfThisThread() {
  ReaderSlot* const slot = AssignedReaderSlot();
  return slot != nullptr ? slot : HandOutReaderSlot();
}

// Every slot ever handed out is below this bound, which only grows. A slot is
// counted before its thread first writes an entry, so read the bound after
// the handshake that should reveal the entries.
unsigned ReaderSlotBound();

ReaderSlot& ReaderSlotAt(unsigned index);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_SYNC_READER_SLOTS_H
