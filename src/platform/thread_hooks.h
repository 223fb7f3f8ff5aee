// File: thread_hooks.h
//
// Per-processor and per-thread services that the lock implementations build
// on: a spin-wait hint, a cheap tick count, yielding the processor, a mark and
// one word of storage per thread, and a callback when a thread ends. Internal
// to the thread layer. The platform parts live in thread_hooks_posix.cpp and
// thread_hooks_win.cpp.
#ifndef COMMONDEF_PLATFORM_THREAD_HOOKS_H
#define COMMONDEF_PLATFORM_THREAD_HOOKS_H

#include <chrono>
#include <cstdint>

#include "platform/lock_constants.h"

#if defined(__i386__) || defined(__x86_64__)
#  include <x86intrin.h>
#endif

// In ELF shared objects the initial-exec model makes a thread_local's read
// one instruction instead of a call (the library takes a few words of the
// static TLS that the loader sets aside for libraries loaded later).
#if defined(__ELF__)
#  define COMMONDEF_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#else
#  define COMMONDEF_INITIAL_EXEC_TLS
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

// An address unique to the calling thread among the threads alive, for debug
// checks that tell a lock's holder from other threads.
inline const void* ThisThreadMark() {
  static thread_local const char mark = 0;
  return &mark;
}

// The locks' spin before they park: polls done() kSpinPauses times with a
// pause in between, then kSpinYields times yielding the processor in between
// (when threads outnumber cores, the thread a waiter waits for may be waiting
// for a processor, and a spinning waiter would only keep it off), and once
// more. True as soon as done() is.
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

// The calling thread's word: one pointer that the thread layer keeps per
// thread, null until the thread stores one. Its storage lasts exactly as
// long as the thread, so code that runs late in a thread's end (destructors
// of thread-local data, other modules' exit callbacks, DLL_THREAD_DETACH)
// reads what the thread stored last, and never sees it made anew. ELF: static
// TLS. Windows: a TLS index, read straight from the thread's environment
// block when the index is one of its 64 slots; the emulated thread_local of
// MinGW would not do, since its storage is freed while the thread ends and
// made anew, zeroed, by the next access. Neither call changes the thread's
// last-error value.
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

// Arranges that callback(value) runs on the calling thread when its end
// begins, and returns true; returns false, arranging nothing, if the calling
// thread's end has already begun, so that the caller keeps nothing for the
// thread that would then never be given back. Called at most once per thread
// that returns true, and always with the same callback. Not for the thread
// that ends the process, nor one that is terminated. Aborts if the platform
// has no storage left for it.
//
// When a thread's end begins:
// - POSIX: when the destructor of the library's pthread key runs: after the
//   thread's C++ thread_local destructors, and in one of the rounds of key
//   destructors, before or after those of other keys. A value arranged while
//   the rounds run makes the key's destructor run again, in the same round
//   or the next; glibc only has no next round after its last
//   (PTHREAD_DESTRUCTOR_ITERATIONS), and nothing tells a thread that it is
//   in the rounds, so an arrangement made in the last round after the
//   library's key had its turn never runs.
// - Windows: at the library module's DLL_THREAD_DETACH (a TLS callback, so
//   also where the library is linked into a program), which comes for every
//   thread however it was made, and in which the end begins also for a
//   thread that arranged nothing: a later call returns false. Other modules'
//   DLL_THREAD_DETACH and fiber-local storage callbacks may run before or
//   after it: Windows does not document that order and Wine need not share
//   it, so nothing here depends on it.
using ThreadExitCallback = void (*)(unsigned value);
bool CallAtThreadExit(ThreadExitCallback callback, unsigned value);

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_HOOKS_H
