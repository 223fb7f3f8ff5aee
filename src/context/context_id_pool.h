// File: context_id_pool.h
//
// ContextIdPool hands out the identifiers of one kind of context record and
// takes them back. Internal to CommonDef; never exported.
//
// The pool counts up from its first candidate (0 for the library's pools) and
// remembers where its last search ended: AllocId returns the first identifier
// at or after the next candidate, stepping upward and wrapping from 4294967295
// to 0, that is not in use, and leaves the next candidate on it. FreeId of an
// identifier in use releases it and moves the next candidate onto it, so the
// identifier released last is the first one handed out again; FreeId of any
// other value changes nothing. The results are exactly those of a search that
// steps one identifier at a time through an ordered set of the identifiers in
// use.
//
// Cost. The identifiers in use are kept as maximal runs of consecutive
// values, so the search jumps over a whole run at once. Up to kInlineRuns runs
// live in a small sorted array inside the pool, searched and changed without
// allocating; beyond that they move into an ordered map, where AllocId and
// FreeId are O(log r) and memory is O(r), r being the number of runs, until
// there are kInlineRuns / 2 or fewer again. The nodes of the last kSpareNodes
// runs removed from the map are kept for the next runs made, so that moving
// to and fro does not allocate either.
//
// Errors. Both operations may throw std::bad_alloc when the map needs a node
// that cannot be obtained; the identifiers in use and the next candidate are
// then as they were (the runs may have moved into the map) and the lock is
// released.
// The search ends as long as any identifier is free, which the memory of the
// records holding identifiers guarantees long before 2^32 are in use.
//
// Threading: any thread; each operation holds the pool's lock for its run.
#ifndef COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H
#define COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/thread_annotations.h"
#include "sync/thread_mutex.h"

namespace CommonDef::internal {

class ContextIdPool {
 public:
  ContextIdPool() noexcept;
  // Starts the search at firstCandidate instead of 0. Tests use it to reach
  // the wrap from 4294967295 to 0 without 2^32 allocations.
  explicit ContextIdPool(uint32_t firstCandidate) noexcept;

  ContextIdPool(const ContextIdPool&) = delete;
  ContextIdPool& operator=(const ContextIdPool&) = delete;

  uint32_t AllocId() EXCLUDES(lock_);
  void FreeId(uint32_t id) EXCLUDES(lock_);

  // Number of runs of consecutive identifiers in use: what the memory of the
  // pool grows with.
  std::size_t RunCount() const EXCLUDES(lock_);

 private:
  // First identifier of a run -> last identifier of it (inclusive). Runs never
  // touch: a run ending at n - 1 and one starting at n are always one run.
  using Runs = std::map<uint32_t, uint32_t>;
  struct InlineRun {
    uint32_t first;
    uint32_t last;
  };
  static constexpr std::size_t kInlineRuns = 16;
  static constexpr std::size_t kNoRun = kInlineRuns;

  // The inline array, used while runs_ is empty.
  std::size_t InlineRunHolding(uint32_t id) const REQUIRES(lock_);
  // Marks id, which is free, as in use; false when that needs a new run and
  // the array is full.
  bool InlineMarkInUse(uint32_t id) REQUIRES(lock_);
  // Releases id, which inline_[run] holds; false when that splits the run
  // and the array is full.
  bool InlineRelease(std::size_t run, uint32_t id) REQUIRES(lock_);
  void InlineInsert(std::size_t at, uint32_t first, uint32_t last) REQUIRES(lock_);
  void InlineErase(std::size_t at) REQUIRES(lock_);
  // Moves every run from the array into the map, or none on std::bad_alloc.
  void MoveRunsToMap() REQUIRES(lock_);
  void MoveRunsToArray() REQUIRES(lock_);

  // The map, used while it holds any run.
  // The run whose range holds id, or runs_.end().
  Runs::iterator RunHolding(uint32_t id) REQUIRES(lock_);
  // Marks id, which is free, as in use; strong guarantee on std::bad_alloc.
  void MarkInUse(uint32_t id) REQUIRES(lock_);
  // Releases id if a run holds it; false if none does.
  bool ReleaseFromMap(uint32_t id) REQUIRES(lock_);
  // Inserts the run [first, last] before hint, reusing a spare node if any.
  void InsertRun(Runs::iterator hint, uint32_t first, uint32_t last) REQUIRES(lock_);
  // Removes a run, keeping its node as a spare while there is room for one.
  void RemoveRun(Runs::iterator run) REQUIRES(lock_);
  // Moves the start of a run to newFirst without allocating.
  void MoveRunStart(Runs::iterator run, uint32_t newFirst) REQUIRES(lock_);

  InlineRun inline_[kInlineRuns] GUARDED_BY(lock_) = {};
  std::size_t inlineCount_ GUARDED_BY(lock_) = 0;
  Runs runs_ GUARDED_BY(lock_);
  // Nodes kept from removed runs. Room for kSpareNodes of them is reserved
  // before the first node is allocated, so that keeping one never allocates.
  static constexpr std::size_t kSpareNodes = 32;
  std::vector<Runs::node_type> spares_ GUARDED_BY(lock_);
  uint32_t nextCandidate_ GUARDED_BY(lock_);
  // Declared last so that it is destroyed first.
  mutable ThreadLib::ThreadMutex lock_;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_CONTEXT_CONTEXT_ID_POOL_H
