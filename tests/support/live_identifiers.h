// File: live_identifiers.h
//
// LiveIdentifiers: the identifiers of the live context records of each kind,
// as a test sees them. Enter one right after the Alloc_ function returns and
// leave it right before the Free_ function is called; the library holds an
// identifier in use for longer than that, so entering one that is there
// already means two live records share it. Thread-safe: every member takes
// the object's own lock.
#ifndef COMMONDEF_TESTS_SUPPORT_LIVE_IDENTIFIERS_H
#define COMMONDEF_TESTS_SUPPORT_LIVE_IDENTIFIERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "context_kinds.h"

class LiveIdentifiers {
 public:
  // Notes `id` as live; false when it was live already.
  bool Enter(ContextKind kind, uint32_t id);
  void Leave(ContextKind kind, uint32_t id);

  // How many identifiers of `kind` are live now.
  std::size_t Live(ContextKind kind) const;
  // The highest identifier of `kind` ever entered (0 when none was).
  uint32_t Highest(ContextKind kind) const;

 private:
  mutable std::mutex mutex_;
  std::array<std::set<uint32_t>, kContextKindCount> live_;
  std::array<uint32_t, kContextKindCount> highest_ = {};
};

#endif  // COMMONDEF_TESTS_SUPPORT_LIVE_IDENTIFIERS_H
