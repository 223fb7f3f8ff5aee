// File: thread_parking.h
//
// What a lock needs from the platform to wait beyond atomics and the spin hint
// of thread_hooks.h: parking a thread on a 32-bit word until another thread
// wakes it. Internal to CommonDef; never exported.
//
// ParkWhileEqual(word, expected, timeout) blocks the calling thread while word
// holds expected, for at most about timeout, and returns false only when that
// time ran out. It compares and goes to sleep as one step with respect to
// UnparkOne, so a wake-up sent after the caller's last change of the word is
// never lost. It may also return spuriously, or at once when word no longer
// holds expected: callers re-read the word and decide again. UnparkOne(word)
// wakes one thread parked on word, if any; UnparkAll(word) wakes all of them.
// The word is only an address to either: they may be called on the word of an
// object another thread has just destroyed. Any thread may call either; a
// failure of the platform call aborts the process (AbortOnPlatformFailure).
//
// Linux: the futex system call on a process-private word. Windows:
// WaitOnAddress, WakeByAddressSingle and WakeByAddressAll where the process
// has them (Windows 8 and later; Wine has them), looked up once
// (address_wait_win.h); on Windows 7 a table of SRW locks and condition
// variables keyed by the word's address (thread_parking_table.h).
//
// PrepareParking() settles what parking needs from the platform, once: on
// Windows it looks the calls up, which takes the loader lock. Every lock
// calls it as it is constructed, so the first lock of the process settles it:
// before any thread can hold or wait for a lock, so that a thread waiting
// there for the loader lock (which a plugin's initialiser may hold while it
// calls in) holds nothing that another thread waits for. In CommonDef.dll that
// is the identifier pools' locks, constructed at load. Threads that settle it
// at once each look the calls up and store the same answer; none waits for
// another. A park or unpark before any lock exists (tests) settles it too.
#ifndef COMMONDEF_PLATFORM_THREAD_PARKING_H
#define COMMONDEF_PLATFORM_THREAD_PARKING_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace CommonDef::internal {

bool ParkWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::milliseconds timeout);
void UnparkOne(std::atomic<std::uint32_t>& word);
void UnparkAll(std::atomic<std::uint32_t>& word);

#ifdef _WIN32
void PrepareParking();
#else
// The futex needs nothing settled.
inline void PrepareParking() {}
#endif

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLATFORM_THREAD_PARKING_H
