// File: memory_barrier.h
//
// An asymmetric store-load barrier pair for handshakes in which one side runs
// far more often than the other. With
//
//   frequent side:  store A; LightBarrier(); load B
//   rare side:      store B; HeavyBarrier(); load A
//
// at least one of the two loads sees the other side's store (the
// store-buffering pattern never yields both old values).
//
// Where the platform has a process-wide barrier, LightBarrier() is only a
// compiler barrier and HeavyBarrier() makes every running thread of the
// process execute a full memory barrier:
// - Linux: membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED), after the process has
//   registered for it; taken when the kernel accepts the registration.
// - Windows: FlushProcessWriteBuffers, except under Wine, whose implementation
//   gives no such guarantee across its versions (older ones make it a no-op):
//   there the fence pair below is taken.
// Everywhere else, or when the platform refuses, both sides are sequentially
// consistent fences. The choice is made once, on the first call of
// DecideBarrierKind(), UsesProcessWideBarrier() or HeavyBarrier() (a
// LightBarrier() before that is a fence, which pairs with either kind), and
// never changes. On Windows the choice looks a function up, which takes the
// loader lock, so CommonDef.dll makes it at load (src/library_entry_win.cpp); and
// threads that make their first call at once each decide for themselves,
// keeping whichever decision was stored first, so that none waits for
// another (which might be waiting for the loader lock that a plugin's
// initialiser holds while it calls in). Internal to the thread layer; the
// platform parts live in memory_barrier_linux.cpp and memory_barrier_win.cpp.
//
// Thread-safety: all functions may be called from any thread.
#ifndef COMMONDEF_PLATFORM_MEMORY_BARRIER_H
#define COMMONDEF_PLATFORM_MEMORY_BARRIER_H

#include <atomic>

namespace CommonDef::internal {

// Set once the process-wide barrier is registered; never cleared.
inline std::atomic<bool> gProcessWideBarrierActive{false};

enum class BarrierKind : unsigned char { kUndecided, kFences, kProcessWide };
inline std::atomic<BarrierKind> gBarrierKind{BarrierKind::kUndecided};

// Under ThreadSanitizer the fences are kept as they are: the tool does not
// model them (g++'s -Wtsan, turned off for that build), so it checks the
// locks through their atomics only; the order the pair gives is shown by the
// model check and the reordering test of memory_barrier_test.cpp instead.
inline void LightBarrier() {
  if (gProcessWideBarrierActive.load(std::memory_order_relaxed)) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// The platform part (memory_barrier_linux.cpp, memory_barrier_win.cpp):
// registers the process for the process-wide barrier and reports whether it
// can be used, and issues it.
bool RegisterProcessWideBarrier();
void IssueProcessWideBarrier();

// Decides the barrier kind if no call has yet: the process-wide barrier where
// allowProcessWide is true and the platform has one, fences otherwise. Returns
// whether HeavyBarrier() uses the process-wide barrier, as the first call
// decided. Tests call it with false, before any lock exists, to run the locks
// with fences where the platform has the process-wide barrier.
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

// Whether HeavyBarrier() uses the process-wide barrier, deciding it on the
// first call. Users of the pair call it before the light side first runs, so
// that the light side is a compiler barrier from the start.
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
