// File: reader_slots.h
//
// The process-wide table of reader slots that every ReadWriteMutex shares.
// A slot is one cache line that belongs to one running thread; in its
// entries the thread records which mutexes it holds shared (the lock's
// address; 0 marks a free entry), so that a shared hold writes only memory
// that no other thread writes. Only the owning thread writes its slot's
// entries; a writer of a mutex reads the entries of every slot handed out so
// far, looking for its own address. Internal to the thread layer.
//
// Assignment: a thread is handed a slot the first time it asks and keeps it
// until its end begins (the thread-exit callback of thread_hooks.h): the
// lowest one that no other thread has. When all kReaderSlotCount slots are
// taken, the thread gets none and does not ask again (it is given
// gNoFreeEntrySlot, and its locks count its shared holds in the lock
// itself). When its end begins, the thread gives its slot back (the slot's
// entries are all free by then, since a thread does not end while it holds a
// mutex) and takes gNoFreeEntrySlot in its place: code that runs on the
// thread after that (late thread-local destructors, other modules' exit
// callbacks, DLL_THREAD_DETACH) still holds locks correctly, through the
// count, and never writes the slot that the next thread is handed. A thread
// whose first ask comes after its end began gets gNoFreeEntrySlot too where
// the platform can tell; elsewhere its slot is given back when the exit
// callback arranged then runs (thread_hooks.h says when it cannot).
//
// Thread-safety: every function may be called from any thread; only a
// slot's owning thread writes its entries.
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
  // 0, or the address of a lock the thread holds shared; the lock may use
  // the address's low bit (locks are aligned) to record how it took the hold.
  std::atomic<std::uintptr_t> entries[kEntries];
};

// The slot of a thread that has none: all its entries hold kNoLockEntry,
// which is no lock's address, so a lock finds no free entry in it and none
// that holds the lock.
constexpr std::uintptr_t kNoLockEntry = 2;
extern ReaderSlot gNoFreeEntrySlot;

// The calling thread's slot, or gNoFreeEntrySlot; null until the thread
// first asks. One read of the thread's word (thread_hooks.h).
inline ReaderSlot* AssignedReaderSlot() { return static_cast<ReaderSlot*>(LoadThreadWord()); }

// Hands the calling thread a slot (or gNoFreeEntrySlot when none is free or
// its end has begun) and records it in the thread's word.
ReaderSlot* HandOutReaderSlot();

// The calling thread's slot (handing it one the first time), or
// gNoFreeEntrySlot if it has none. Never null.
inline ReaderSlot* ReaderSlotOfThisThread() {
  ReaderSlot* const slot = AssignedReaderSlot();
  return slot != nullptr ? slot : HandOutReaderSlot();
}

// Slots at indexes below this bound are all that were ever handed out; the
// bound only grows. Read it after the handshake that should reveal a slot's
// entries: a slot is counted before its thread first writes an entry.
unsigned ReaderSlotBound();

ReaderSlot& ReaderSlotAt(unsigned index);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_SYNC_READER_SLOTS_H
