// File: memory_barrier.h
//
// An asymmetric store-load barrier pair for handshakes in which one side runs
// far more often than the other. With
//
//   frequent side:  store A; LightBarrier(); load B
//   rare side:      store B; HeavyBarrier(); load A
//
// at least one of the two loads sees the other side's store. Where the platform
// has a process-wide barrier (membarrier on Linux, FlushProcessWriteBuffers on
// Windows but not under Wine), LightBarrier() is only a compiler barrier and
// HeavyBarrier() makes every running thread of the process execute a full
// memory barrier; elsewhere, or when the platform refuses, both are
// sequentially consistent fences. Internal; any thread may call every function.
#ifndef COMMONDEF_PLATFORM_MEMORY_BARRIER_H
#define COMMONDEF_PLATFORM_MEMORY_BARRIER_H

#include <atomic>

namespace CommonDef::internal {

// Set once the process-wide barrier is registered; never cleared.
inline std::atomic<bool> gProcessWideBarrierActive{false};

enum class BarrierKind : unsigned char { kUndecided, kFences, kProcessWide };
inline std::atomic<BarrierKind> gBarrierKind{BarrierKind::kUndecided};

// Under ThreadSanitizer the fences stay: the tool does not model them (g++'s
// -Wtsan, off for that build) and checks the locks through their atomics only;
// the model check and memory_barrier_test.cpp's reordering test show the order
// the pair gives instead.
inline void LightBarrier() {
  if (gProcessWideBarrierActive.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// The platform part: registers the process for the process-wide barrier,
// returning whether it can be used; issues it.
bool RegisterProcessWideBarrier();
void IssueProcessWideBarrier();

// Decides the barrier kind for good unless a call has already: the
// process-wide barrier where allowProcessWide and the platform has one, fences
// otherwise. Returns whether HeavyBarrier() uses the process-wide barrier. On
// Windows deciding looks a function up under the loader lock, so CommonDef.dll
// decides at load (src/library_entry_win.cpp); threads deciding at once keep
// the decision stored first, none waiting for another (PrepareParking says
// why). A LightBarrier() before the decision is a fence, which pairs with
// either kind. Tests call it with false, before any lock exists, for fences.
inline bool DecideBarrierKind(bool allowProcessWide) {
  BarrierKind kind = gBarrierKind.load(std::memory_order_acquire);
  if (kind == BarrierKind::kUndecided) {
    const BarrierKind decided =
        allowProcessWide && RegisterProcessWideBarrier() ? BarrierKind::kProcessWide : BarrierKind::kFences;
    if (gBarrierKind.compare_exchange_strong(kind, decided, std::memory_order_acq_rel, std::memory_order_acquire)) {
      kind = decided;
      if (kind == BarrierKind::kProcessWide) gProcessWideBarrierActive.store(true, std::memory_order_relaxed);
    }
  }
  return kind == BarrierKind::kProcessWide;
}

// DecideBarrierKind(true), which users of the pair call before the light side
// first runs, so that it is a compiler barrier from the start.
inline bool UsesProcessWideBarrier() { return DecideBarrierKind(true); }

inline void HeavyBarrier() {
  if (UsesProcessWideBarrier()) {
    IssueProcessWideBarrier();
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_MEMORY_BARRIER_H
