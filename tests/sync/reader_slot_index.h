// Which reader slot the calling thread has, told from what the slot table
// exposes (ReaderSlotOfThisThread, ReaderSlotBound, ReaderSlotAt):
// ReaderSlotIndexOfThisThread() hands the thread a slot the first time, as a
// shared hold would, and returns its index, or kNoReaderSlot if the thread
// has none.
#ifndef COMMONDEF_TESTS_SYNC_READER_SLOT_INDEX_H
#define COMMONDEF_TESTS_SYNC_READER_SLOT_INDEX_H

#include "sync/reader_slots.h"

constexpr unsigned kNoReaderSlot = CommonDef::internal::kReaderSlotCount;

inline unsigned ReaderSlotIndexOfThisThread() {
  const CommonDef::internal::ReaderSlot* const slot = CommonDef::internal::ReaderSlotOfThisThread();
  const unsigned bound = CommonDef::internal::ReaderSlotBound();
  for (unsigned index = 0; index < bound; ++index) {
    if (&CommonDef::internal::ReaderSlotAt(index) == slot) return index;
  }
  return kNoReaderSlot;
}

#endif  // COMMONDEF_TESTS_SYNC_READER_SLOT_INDEX_H
