// File: reader_slots.h
//
// The process-wide table of reader slots that every ReadWriteMutex shares.
// A slot is one cache line that belongs to one running thread; in its entries
// the thread records which mutexes it holds shared (the lock's address; null
// marks a free entry), so that a shared hold writes only memory that no other
// thread writes. Only the owning thread writes its slot's entries; a writer of
// a mutex reads the entries of every slot handed out so far, looking for its
// own address. Internal to the thread layer.
//
// Assignment: a thread is handed a slot the first time it asks and keeps it
// for its life: the lowest one that no running thread has. When all
// kReaderSlotCount slots are taken, the thread gets none and does not ask
// again (its locks then count its shared holds in the lock itself). A thread
// gives its slot back when it ends (thread_hooks.h); the slot's entries are
// all free by then, since a thread does not end while it holds a mutex.
//
// Thread-safety: every function may be called from any thread; a slot's
// entriesInUse and fencedEntries belong to its owning thread alone.
#ifndef COMMONDEF_PLATFORM_READER_SLOTS_H
#define COMMONDEF_PLATFORM_READER_SLOTS_H

#include <atomic>
#include <cstddef>

namespace CommonDef::internal {

constexpr unsigned kReaderSlotCount = 256;
constexpr std::size_t kReaderSlotBytes = 64;

struct alignas(kReaderSlotBytes) ReaderSlot {
  static constexpr unsigned kEntries = (kReaderSlotBytes - 2 * sizeof(unsigned)) / sizeof(void*);
  std::atomic<const void*> entries[kEntries];
  // Bit i set: entries[i] is not null. The lock's own record of each
  // entry's hold; only the owning thread uses them.
  unsigned entriesInUse;
  unsigned fencedEntries;
};

// What the calling thread was handed: asked is false until it first asks.
struct ThreadsReaderSlot {
  bool asked = false;
  ReaderSlot* slot = nullptr;
};
inline thread_local ThreadsReaderSlot tThreadsReaderSlot;

// Hands the calling thread a slot (if one is free) and records it in
// tThreadsReaderSlot; returns it, or null.
ReaderSlot* HandOutReaderSlot();

// The calling thread's slot (handing it one the first time), or null if it
// has none.
inline ReaderSlot* ReaderSlotOfThisThread() {
  const ThreadsReaderSlot& self = tThreadsReaderSlot;
  return self.asked ? self.slot : HandOutReaderSlot();
}

// Slots at indexes below this bound are all that were ever handed out; the
// bound only grows. Read it after the handshake that should reveal a slot's
// entries: a slot is counted before its thread first writes an entry.
unsigned ReaderSlotBound();

ReaderSlot& ReaderSlotAt(unsigned index);

// The index of the calling thread's slot (handing it one the first time), or
// kNoReaderSlot if it has none. For tests.
constexpr unsigned kNoReaderSlot = kReaderSlotCount;
unsigned ReaderSlotIndexOfThisThread();

// Makes a thread's slot free for the next thread that asks; called by the
// thread-exit hook.
void GiveBackReaderSlot(unsigned index);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_READER_SLOTS_H
