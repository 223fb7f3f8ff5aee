/*
 * Allocates and releases numbers by searching sorted runs of used values, kept either in the array
 * inline_ or in the map runs_. An empty runs_ selects the array, so AllocId and FreeId test it
 * once they hold lock_. Both move everything to the map when a change needs a seventeenth run, and
 * FreeId moves it back at eight or fewer. The private methods rely on the caller's lock.
 */
#include "context/context_id_pool.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

namespace CommonDef::internal {

ContextIdPool::ContextIdPool() noexcept : ContextIdPool(0) {}

ContextIdPool::ContextIdPool(uint32_t firstCandidate) noexcept : nextCandidate_(firstCandidate) {}

uint32_t ContextIdPool::AllocId() {
  ThreadLib::MutexLock hold(lock_);
  if (runs_.empty()) {
    uint32_t probe = nextCandidate_;
    // Runs never touch, so the value after a run is free unless the step wraps to 0 and lands in a
    // run there. With runs 0-4 and 6-9 and a candidate of 2, one jump gives 5.
    for (std::size_t run = InlineRunHolding(probe); run != kNoRun; run = InlineRunHolding(probe)) {
      probe = static_cast<uint32_t>(inline_[run].last + 1u);  // 4294967295 wraps to 0
    }
    if (InlineMarkInUse(probe)) {
      nextCandidate_ = probe;
      return probe;
    }
    // The refused mark changed nothing, so the search below starts again from the same candidate
    // and finds the same identifier.
    MoveRunsToMap();
  }
  uint32_t probe = nextCandidate_;
  for (Runs::iterator run = RunHolding(probe); run != runs_.end(); run = RunHolding(probe)) {
    probe = static_cast<uint32_t>(run->second + 1u);
  }
  MarkInUse(probe);
  // Set only after MarkInUse, which may throw; a failed call then leaves the candidate where it
  // was.
  nextCandidate_ = probe;
  return probe;
}

void ContextIdPool::FreeId(uint32_t id) {
  ThreadLib::MutexLock hold(lock_);
  if (runs_.empty()) {
    const std::size_t run = InlineRunHolding(id);
    if (run == kNoRun) return;
    if (!InlineRelease(run, id)) {
      MoveRunsToMap();
      ReleaseFromMap(id);
    }
  } else {
    if (!ReleaseFromMap(id)) return;
    // Going back at 8 runs rather than 16 keeps a pool near the limit from moving its runs on
    // every call.
    if (runs_.size() <= kInlineRuns / 2) MoveRunsToArray();
  }
  nextCandidate_ = id;
}

std::size_t ContextIdPool::RunCount() const {
  ThreadLib::MutexLock hold(lock_);
  return runs_.size() + inlineCount_;
}

std::size_t ContextIdPool::InlineRunHolding(uint32_t id) const {
  for (std::size_t run = 0; run < inlineCount_ && inline_[run].first <= id; ++run) {
    if (id <= inline_[run].last) return run;
  }
  return kNoRun;
}

bool ContextIdPool::InlineMarkInUse(uint32_t id) {
  std::size_t above = 0;
  while (above < inlineCount_ && inline_[above].first < id) ++above;
  // The end checks keep 0 and 4294967295 from counting as neighbours. Marking 5 between runs 3-4
  // and 6-9 joins both into 3-9, which needs no free slot even in a full array.
  const bool joinsBelow = id != 0 && above != 0 && inline_[above - 1].last == id - 1;
  const bool joinsAbove = id != UINT32_MAX && above != inlineCount_ && inline_[above].first == id + 1;
  if (joinsBelow && joinsAbove) {
    inline_[above - 1].last = inline_[above].last;
    InlineErase(above);
  } else if (joinsBelow) {
    inline_[above - 1].last = id;
  } else if (joinsAbove) {
    inline_[above].first = id;
  } else if (inlineCount_ == kInlineRuns) {
    return false;
  } else {
    InlineInsert(above, id, id);
  }
  return true;
}

bool ContextIdPool::InlineRelease(std::size_t run, uint32_t id) {
  InlineRun& held = inline_[run];
  if (held.first == held.last) {
    InlineErase(run);
  } else if (id == held.first) {
    held.first = id + 1;
  } else if (id == held.last) {
    held.last = id - 1;
  } else if (inlineCount_ == kInlineRuns) {
    return false;
  } else {
    // Saved before the run is shortened: releasing 5 from 3-9 leaves 3-4 here and inserts 6-9
    // after it.
    const uint32_t last = held.last;
    held.last = id - 1;
    InlineInsert(run + 1, id + 1, last);
  }
  return true;
}

void ContextIdPool::InlineInsert(std::size_t at, uint32_t first, uint32_t last) {
  // Copies from the back because source and target overlap; the caller has checked that a slot is
  // free.
  std::copy_backward(inline_ + at, inline_ + inlineCount_, inline_ + inlineCount_ + 1);
  inline_[at] = InlineRun{first, last};
  ++inlineCount_;
}

void ContextIdPool::InlineErase(std::size_t at) {
  std::copy(inline_ + at + 1, inline_ + inlineCount_, inline_ + at);
  --inlineCount_;
}

void ContextIdPool::MoveRunsToMap() {
  try {
    for (std::size_t run = 0; run < inlineCount_; ++run) InsertRun(runs_.end(), inline_[run].first, inline_[run].last);
  } catch (const std::bad_alloc&) {
    while (!runs_.empty()) RemoveRun(runs_.begin());
    throw;
  }
  // Cleared only once every run is in the map, so the array still holds them all if an insertion
  // fails.
  inlineCount_ = 0;
}

void ContextIdPool::MoveRunsToArray() {
  while (!runs_.empty()) {
    // Taking the lowest run each time keeps the array sorted.
    const Runs::iterator run = runs_.begin();
    inline_[inlineCount_++] = InlineRun{run->first, run->second};
    RemoveRun(run);
  }
}

bool ContextIdPool::ReleaseFromMap(uint32_t id) {
  const Runs::iterator run = RunHolding(id);
  if (run == runs_.end()) return false;
  const uint32_t first = run->first;
  const uint32_t last = run->second;
  if (first == last) {
    RemoveRun(run);
  } else if (id == first) {
    MoveRunStart(run, id + 1);
  } else if (id == last) {
    run->second = id - 1;
  } else {
    // Inserted before the run is shortened, since only this step can throw; a failure leaves the
    // run whole.
    InsertRun(std::next(run), id + 1, last);
    run->second = id - 1;
  }
  return true;
}

ContextIdPool::Runs::iterator ContextIdPool::RunHolding(uint32_t id) {
  Runs::iterator above = runs_.upper_bound(id);
  // Only the last run starting at or below id can hold it, and here there is none.
  if (above == runs_.begin()) return runs_.end();
  const Runs::iterator candidate = std::prev(above);
  return candidate->second >= id ? candidate : runs_.end();
}

void ContextIdPool::MarkInUse(uint32_t id) {
  const Runs::iterator above = runs_.upper_bound(id);
  const bool joinsBelow = id != 0 && above != runs_.begin() && std::prev(above)->second == id - 1;
  const bool joinsAbove = id != UINT32_MAX && above != runs_.end() && above->first == id + 1;
  if (joinsBelow && joinsAbove) {
    std::prev(above)->second = above->second;
    RemoveRun(above);
  } else if (joinsBelow) {
    std::prev(above)->second = id;
  } else if (joinsAbove) {
    MoveRunStart(above, id);
  } else {
    InsertRun(above, id, id);
  }
}

void ContextIdPool::InsertRun(Runs::iterator hint, uint32_t first, uint32_t last) {
  if (spares_.empty()) {
    if (spares_.capacity() == 0) spares_.reserve(kSpareNodes);
    runs_.emplace_hint(hint, first, last);
    return;
  }
  Runs::node_type node = std::move(spares_.back());
  spares_.pop_back();
  node.key() = first;
  node.mapped() = last;
  runs_.insert(hint, std::move(node));
}

void ContextIdPool::RemoveRun(Runs::iterator run) {
  // Testing capacity means push_back never reallocates, so removing a run cannot fail for lack of
  // memory.
  if (spares_.size() < spares_.capacity()) {
    spares_.push_back(runs_.extract(run));
  } else {
    runs_.erase(run);
  }
}

void ContextIdPool::MoveRunStart(Runs::iterator run, uint32_t newFirst) {
  const Runs::iterator hint = std::next(run);
  Runs::node_type node = runs_.extract(run);
  // A key can change only while its node is outside the map. The new start stays clear of both
  // neighbours, so the order holds.
  node.key() = newFirst;
  runs_.insert(hint, std::move(node));
}

}  // namespace CommonDef::internal
