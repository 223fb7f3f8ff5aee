// File: thread_hooks.h
//
// Per-processor and per-thread services under the locks: a spin-wait hint, a
// cheap tick count, the locks' one spin, a mark and a word per thread, and a
// callback when a thread ends. Internal to the thread layer.
#ifndef COMMONDEF_PLATFORM_THREAD_HOOKS_H
#define COMMONDEF_PLATFORM_THREAD_HOOKS_H

#include <chrono>
#include <cstdint>

#include "platform/lock_constants.h"

#if defined(__i386__) || defined(__x86_64__)
#  include <x86intrin.h>
#endif

// In ELF shared objects the initial-exec model makes a thread_local's read one
// instruction instead of a call, for a few words of the loader's static TLS.
#if defined(__ELF__)
#  define COMMONDEF_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#else
#  define COMMONDEF_INITIAL_EXEC_TLS
#endif

namespace CommonDef::internal {

// The spin-wait hint, which saves power and leaves the core to its sibling
// thread; a no-op where there is no such instruction.
inline void CpuPause() {
#if defined(__i386__) || defined(__x86_64__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A monotonic count in a unit of its own, cheap enough for a lock's slow path;
// only good for comparing intervals.
inline std::uint64_t CpuTicks() {
#if defined(__i386__) || defined(__x86_64__)
  return __rdtsc();
#else
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void YieldThread();

// An address unique to the calling thread among the threads alive, for debug
// checks that tell a lock's holder from other threads.
inline const void* ThisThreadMark() {
  static thread_local const char mark = 0;
  return &mark;
}

// The locks' one spin before they park, on the budget of lock_constants.h:
// true as soon as done() is.
template <typename Done>
bool SpinUntil(Done done) {
  for (int spin = 0; spin < kSpinPauses; ++spin) {
    if (done()) return true;
    CpuPause();
  }
  for (int yield = 0; yield < kSpinYields; ++yield) {
    if (done()) return true;
    YieldThread();
  }
  return done();
}

// The calling thread's word, null until it stores one. Its storage lasts
// exactly as long as the thread, so code late in the thread's end (thread_local
// destructors, other modules' exit callbacks, DLL_THREAD_DETACH) reads what it
// stored last, never a new one. Neither call changes the last-error value.
#if defined(_WIN32)
void* LoadThreadWord();
void StoreThreadWord(void* word);
#else
namespace thread_hooks_detail {
inline thread_local void* tThreadWord COMMONDEF_INITIAL_EXEC_TLS = nullptr;
}  // namespace thread_hooks_detail
inline void* LoadThreadWord() { return thread_hooks_detail::tThreadWord; }
inline void StoreThreadWord(void* word) { thread_hooks_detail::tThreadWord = word; }
#endif

// Arranges that callback(value) runs on the calling thread when its end begins
// and returns true; once that end has begun, arranges nothing and returns
// false, so that the caller keeps nothing for a thread that would never give it
// back. Called at most once per thread that gets true, always with the same
// callback; not for the thread that ends the process, nor a terminated one.
// Aborts if the platform has no storage left. A thread's end begins:
// - POSIX: when the library's pthread key destructor runs, after the thread's
//   thread_local destructors, in some round of key destructors, before or after
//   other keys'. An arrangement made during the rounds runs in the same round
//   or the next; glibc has none after its last (PTHREAD_DESTRUCTOR_ITERATIONS)
//   and nothing tells a thread it is in the rounds, so one made in the last
//   round after the library's key had its turn never runs.
// - Windows: at the library module's DLL_THREAD_DETACH (a TLS callback, so also
//   when linked into a program), which comes for every thread however made, and
//   begins the end also for one that arranged nothing (a later call returns
//   false). Other modules' DLL_THREAD_DETACH and fiber-local storage callbacks
//   run before or after it, in an undocumented order that Wine need not share:
//   nothing here depends on it.
using ThreadExitCallback = void (*)(unsigned value);
bool CallAtThreadExit(ThreadExitCallback callback, unsigned value);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_HOOKS_H
