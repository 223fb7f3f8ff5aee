// File: thread_parking.h
//
// Parking a thread on a 32-bit word until another thread wakes it: what a lock
// needs from the platform to wait, beyond atomics and thread_hooks.h. Internal.
// Any thread may call every function; a failure of the platform call aborts
// (AbortOnPlatformFailure). Linux: the futex on a process-private word.
// Windows: WaitOnAddress where the process has it, Windows 7's table where not
// (thread_parking_win.h).
#ifndef COMMONDEF_PLATFORM_THREAD_PARKING_H
#define COMMONDEF_PLATFORM_THREAD_PARKING_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace CommonDef::internal {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the platform compares the word as a plain 32-bit integer");

// Blocks while word holds expected, for at most about timeout; false only when
// that time ran out. The compare and the sleep are one step with respect to
// UnparkOne, so a wake-up sent after the caller's last change of the word is
// never lost. It may also return spuriously, or at once when word no longer
// holds expected: callers re-read the word and decide again.
bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout);

// Wake one thread parked on word, if any, or all of them. The word is only an
// address here: it may be that of an object another thread has just destroyed.
void UnparkOne(std::atomic<std::uint32_t>& word);
void UnparkAll(std::atomic<std::uint32_t>& word);

// Settles once what parking needs from the platform: on Windows it looks the
// calls up, under the loader lock (which a plugin's initialiser may hold while
// it calls in). Every lock calls it as it is constructed, so the process's
// first lock (in CommonDef.dll the identifier pools', at load) settles it
// before any thread can hold or wait for a lock: a thread waiting there for the
// loader lock holds nothing that another thread waits for. Threads that settle
// it at once each look the calls up and store the same answer, none waiting for
// another. A park or unpark before any lock exists (tests) settles it too.
#ifdef _WIN32
void PrepareParking();
#else
inline void PrepareParking() {}
#endif

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_PARKING_H
