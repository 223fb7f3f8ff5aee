/*
 * Keeps, per kind, a set of live identifiers and a running maximum, both under one mutex.
 */
#include "live_identifiers.h"

#include <algorithm>

bool LiveIdentifiers::Enter(ContextKind kind, uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Leave never lowers this: entering 7, leaving it and entering 3 still gives 7.
  highest_[IndexOf(kind)] = std::max(highest_[IndexOf(kind)], id);
  return live_[IndexOf(kind)].insert(id).second;
}

void LiveIdentifiers::Leave(ContextKind kind, uint32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  live_[IndexOf(kind)].erase(id);
}

std::size_t LiveIdentifiers::Live(ContextKind kind) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_[IndexOf(kind)].size();
}

uint32_t LiveIdentifiers::Highest(ContextKind kind) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return highest_[IndexOf(kind)];
}
