// File: thread_hooks.h
//
// Per-processor and per-thread services that the lock implementations build
// on: a spin-wait hint, a cheap tick count, yielding the processor, and a
// callback when a thread ends. Internal to the thread layer. The platform
// parts live in thread_hooks_posix.cpp and thread_hooks_win.cpp.
#ifndef COMMONDEF_PLATFORM_THREAD_HOOKS_H
#define COMMONDEF_PLATFORM_THREAD_HOOKS_H

#include <chrono>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#  include <x86intrin.h>
#endif

namespace CommonDef::internal {

// Tells the processor that the caller spins waiting for another thread, so
// that it spends less power and leaves the core to its sibling thread; a
// no-op where there is no such instruction.
inline void CpuPause() {
#if defined(__i386__) || defined(__x86_64__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A monotonic count in a unit of its own, cheap enough to read on a lock's
// slow path; only good for comparing intervals with one another. x86: the
// time-stamp counter; elsewhere the steady clock.
inline std::uint64_t CpuTicks() {
#if defined(__i386__) || defined(__x86_64__)
  return __rdtsc();
#else
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Lets another ready thread run on this processor.
void YieldThread();

// Arranges that callback(value) runs on the calling thread when that thread
// ends (not for the thread that ends the process). Called at most once per
// thread, and always with the same callback: the first call's is kept.
// POSIX: a pthread key's destructor; Windows: a fiber-local storage
// callback. The arrangement is withdrawn when the library is unloaded.
// Aborts if the platform has no key left.
using ThreadExitCallback = void (*)(unsigned value);
void CallAtThreadExit(ThreadExitCallback callback, unsigned value);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_HOOKS_H
