#include "context/context_id_pool.h"

#include <iterator>
#include <utility>

namespace CommonDef::internal {

ContextIdPool::ContextIdPool() : ContextIdPool(0) {}

ContextIdPool::ContextIdPool(uint32_t firstCandidate) : nextCandidate_(firstCandidate) {}

uint32_t ContextIdPool::AllocId() {
  ThreadLib::MutexLock hold(lock_);
  if (runs_.empty()) {
    if (!lone_) {
      lone_ = nextCandidate_;  // nothing in use: the candidate is free
      return nextCandidate_;
    }
    InsertRun(runs_.end(), *lone_, *lone_);
    lone_.reset();
  }
  uint32_t probe = nextCandidate_;
  for (Runs::iterator run = RunHolding(probe); run != runs_.end(); run = RunHolding(probe)) {
    probe = static_cast<uint32_t>(run->second + 1u);  // 4294967295 wraps to 0
  }
  MarkInUse(probe);
  nextCandidate_ = probe;
  return probe;
}

void ContextIdPool::FreeId(uint32_t id) {
  ThreadLib::MutexLock hold(lock_);
  if (lone_) {
    // The next candidate has stood on the lone identifier since it was taken.
    if (*lone_ == id) lone_.reset();
    return;
  }
  const Runs::iterator run = RunHolding(id);
  if (run == runs_.end()) return;
  const uint32_t first = run->first;
  const uint32_t last = run->second;
  if (first == last) {
    RemoveRun(run);
  } else if (id == first) {
    MoveRunStart(run, id + 1);
  } else if (id == last) {
    run->second = id - 1;
  } else {
    InsertRun(std::next(run), id + 1, last);
    run->second = id - 1;
  }
  nextCandidate_ = id;
}

std::size_t ContextIdPool::RunCount() const {
  ThreadLib::MutexLock hold(lock_);
  return runs_.size() + (lone_ ? 1 : 0);
}

ContextIdPool::Runs::iterator ContextIdPool::RunHolding(uint32_t id) {
  Runs::iterator above = runs_.upper_bound(id);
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
  if (spares_.size() < spares_.capacity()) {
    spares_.push_back(runs_.extract(run));
  } else {
    runs_.erase(run);
  }
}

void ContextIdPool::MoveRunStart(Runs::iterator run, uint32_t newFirst) {
  const Runs::iterator hint = std::next(run);
  Runs::node_type node = runs_.extract(run);
  node.key() = newFirst;
  runs_.insert(hint, std::move(node));
}

}  // namespace CommonDef::internal
