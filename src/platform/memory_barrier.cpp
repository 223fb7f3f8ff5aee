/*
 * Chooses the barrier kind once, on first use, and issues it for the rare side.
 */
#include "platform/memory_barrier.h"

namespace CommonDef::internal {

std::atomic<bool> gProcessWideBarrierActive{false};

bool UsesProcessWideBarrier() {
  static const bool registered = [] {
    const bool usable = RegisterProcessWideBarrier();
    // Stored only after registration succeeds; until then LightBarrier() keeps using a full fence.
    if (usable) gProcessWideBarrierActive.store(true, std::memory_order_relaxed);
    return usable;
  }();
  return registered;
}

void HeavyBarrier() {
  if (UsesProcessWideBarrier()) {
    IssueProcessWideBarrier();
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

}  // namespace CommonDef::internal
