// File: context_id_pool.h
//
// ContextIdPool hands out the identifiers of one kind of context record and
// takes them back. Internal to CommonDef; never exported.
//
// The pool counts up from 0 and remembers where its last search ended:
// AllocId returns the first identifier at or after the next candidate,
// stepping upward and wrapping from 4294967295 to 0, that is not in use, and
// leaves the next candidate on it. FreeId of an identifier in use releases it
// and moves the next candidate onto it, so the identifier released last is
// the first one handed out again; FreeId of any other value changes nothing.
// The results are exactly those of a search that steps one identifier at a
// time through an ordered set of the identifiers in use.
//
// Cost. The identifiers in use are a bitmap tree (id_bitmap.h): both
// operations are a few word operations whatever the identifiers in use, and
// allocate nothing while the identifiers stay within the nodes the tree
// already has. Both are inline, so that a record's Alloc_ and Free_
// functions make no call but the lock's.
//
// Errors. AllocId throws std::bad_alloc when the tree needs a node that
// cannot be obtained; the identifiers in use and the next candidate are then
// as they were and the lock is released. FreeId never fails. The search ends
// as long as any identifier is free, which the memory of the records holding
// identifiers guarantees long before 2^32 are in use.
//
// Threading: any thread; each operation holds the pool's lock for its run.
#ifndef COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H
#define COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H

#include <cstdint>

#include "context/id_bitmap.h"
#include "platform/thread_annotations.h"
#include "sync/thread_mutex.h"

namespace CommonDef::internal {

class ContextIdPool {
 public:
  ContextIdPool() noexcept = default;

  ContextIdPool(const ContextIdPool&) = delete;
  ContextIdPool& operator=(const ContextIdPool&) = delete;

  uint32_t AllocId() EXCLUDES(lock_) {
    ThreadLib::MutexLock hold(lock_);
    nextCandidate_ = inUse_.InsertFirstFreeFrom(nextCandidate_);
    return nextCandidate_;
  }

  void FreeId(uint32_t id) noexcept EXCLUDES(lock_) {
    ThreadLib::MutexLock hold(lock_);
    if (inUse_.Erase(id)) nextCandidate_ = id;
  }

 private:
  // Tests move a new pool's next candidate to reach the wrap from 4294967295
  // to 0 without 2^32 allocations.
  friend class ContextIdPoolTestAccess;

  IdBitmap inUse_ GUARDED_BY(lock_);
  uint32_t nextCandidate_ GUARDED_BY(lock_) = 0;
  // Declared last so that it is destroyed first.
  ThreadLib::ThreadMutex lock_;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H
