// File: thread_mutex.cpp
//
// ThreadMutex: one 32-bit lock word over the platform's parking, its design
// told part by part beside the code.
#include "sync/thread_mutex.h"

#include <chrono>
#include <cstddef>
#include <type_traits>

#include "platform/lock_constants.h"
#include "platform/thread_parking.h"

namespace ThreadLib {
namespace {

using CommonDef::internal::kPatience;
using Word = std::atomic<std::uint32_t>;

// ---- The word ----
// Four flags, and above them the number of threads parked or about to park.
constexpr std::uint32_t kLocked = 1;
// A woken thread has neither taken the mutex nor parked again yet, so a
// release need not wake another.
constexpr std::uint32_t kWaking = 2;
// A waiter has waited kPatience; until it has taken the mutex nobody else may.
constexpr std::uint32_t kHungry = 4;
// The hungry waiter has parked: the next release wakes every parked thread.
constexpr std::uint32_t kHungryParks = 8;
// The count's unit.
constexpr std::uint32_t kOneWaiter = 16;

// What a thread waiting for the mutex may do, and what taking it changes.
struct Waiter {
  std::uint32_t uncount;  // taken off the word with the mutex: the waiter's count
  std::uint32_t clear;    // flags the waiter owns, cleared with the mutex
  bool hungry;

  bool MayTake(std::uint32_t seen) const { return (seen & kLocked) == 0 && (hungry || (seen & kHungry) == 0); }
  std::uint32_t Taken(std::uint32_t seen) const { return ((seen | kLocked) - uncount) & ~clear; }
};

// ---- Taking a free mutex ----
// Handing a mutex between cores moves it and the data it guards between
// caches, which costs more than a short critical section. So a free mutex goes
// to whoever asks first, usually the thread that just released it, and a
// waiter takes it only once it has stayed free for the confirmation window:
// doubled whenever another thread takes the mutex within it, shrunk by a
// sixty-fourth whenever it stays free. Heavy contention thus leaves a thread
// that runs critical sections back to back alone, and light contention hands
// the mutex on almost at once. A hungry waiter takes it at once.
constexpr int kFirstWindow = 4;
constexpr int kLastWindow = 1024;

bool TryTake(Word& word, std::atomic<int>& confirmWindow, const Waiter& waiter) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  if (!waiter.MayTake(seen)) return false;
  if (waiter.hungry) {
    return word.compare_exchange_strong(seen, waiter.Taken(seen), std::memory_order_acquire, std::memory_order_relaxed);
  }
  const int window = confirmWindow.load(std::memory_order_relaxed);
  for (int pause = 0; pause < window; ++pause) CommonDef::internal::CpuPause();
  seen = word.load(std::memory_order_relaxed);
  if (!waiter.MayTake(seen)) {
    if (window < kLastWindow) confirmWindow.store(window * 2, std::memory_order_relaxed);
    return false;
  }
  const bool taken =
      word.compare_exchange_strong(seen, waiter.Taken(seen), std::memory_order_acquire, std::memory_order_relaxed);
  if (taken && window > kFirstWindow) confirmWindow.store(window - window / 64 - 1, std::memory_order_relaxed);
  return taken;
}

bool SpinToAcquire(Word& word, std::atomic<int>& confirmWindow, const Waiter& waiter) {
  return CommonDef::internal::SpinUntil([&] { return TryTake(word, confirmWindow, waiter); });
}

// ---- Arriving ----
// A newcomer takes a free mutex (waiters counted in the word alone keep Lock's
// fast path off), spins for a held one unless a waiter is hungry, and
// otherwise counts itself a waiter. Spinners take no flag, so releases wake
// parked waiters as ever: one spinner at a time, with wake-ups skipped for it,
// measured slower from a few threads up.
enum class Arrival { kTookIt, kSpinner, kWaiter };

Arrival Arrive(Word& word) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  for (;;) {
    if ((seen & (kLocked | kHungry)) == kLocked) return Arrival::kSpinner;
    const Arrival arrival = (seen & (kLocked | kHungry)) == 0 ? Arrival::kTookIt : Arrival::kWaiter;
    const std::uint32_t next = arrival == Arrival::kTookIt ? seen | kLocked : seen + kOneWaiter;
    if (word.compare_exchange_weak(seen, next, std::memory_order_acquire, std::memory_order_relaxed)) {
      return arrival;
    }
  }
}

// ---- Parking and waking ----
// Unlock claims kWaking in the release itself when there are waiters and no
// wake-up is on its way, and only then wakes one: at most one wake-up is in
// flight however many threads wait. None is lost: a thread parks only on a
// word with the mutex held and kWaking clear (it clears the flag first), so
// the next release changes the word and wakes someone, unless the thread
// already woken (kWaking) will look again; that one takes the mutex or parks
// again, clearing kWaking either way. A spinning newcomer counts itself a
// waiter before it parks.

// Parks while the waiter may not take the mutex, for at most kPatience. False
// when the time ran out with nobody waking it.
bool ParkUnlessFree(Word& word, const Waiter& waiter) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  while (!waiter.MayTake(seen)) {
    if ((seen & kWaking) == 0 ||
        word.compare_exchange_weak(seen, seen & ~kWaking, std::memory_order_relaxed, std::memory_order_relaxed)) {
      return CommonDef::internal::ParkWhileEqual(word, seen & ~kWaking, kPatience);
    }
  }
  return true;
}

void UnlockContended(Word& word, std::uint32_t seen) {
  for (;;) {
    COMMONDEF_ALWAYS((seen & kLocked) != 0, "ThreadMutex::Unlock of a free mutex");
    const bool wakeAll = (seen & kHungryParks) != 0;
    // Nobody to wake while a wake-up is on its way or a waiter is hungry.
    const bool wakeOne = seen >= kOneWaiter && (seen & (kWaking | kHungry)) == 0;
    const std::uint32_t released = (seen & ~(kLocked | kHungryParks)) | (wakeAll || wakeOne ? kWaking : 0);
    if (word.compare_exchange_weak(seen, released, std::memory_order_release, std::memory_order_relaxed)) {
      if (wakeAll) {
        CommonDef::internal::UnparkAll(word);
      } else if (wakeOne) {
        CommonDef::internal::UnparkOne(word);
      }
      return;
    }
  }
}

// ---- Fairness ----
// Barging can pass a waiter over indefinitely, so one that has waited
// kPatience claims kHungry: from then on only it may take the mutex. It spins
// like any waiter and releases wake nobody meanwhile: with more threads than
// cores, a woken thread waiting for the scheduler would leave the mutex idle.
// Kept out still, it parks (kHungryParks), and the next release wakes every
// parked thread, so that it is among them. Parked waiters time out after
// kPatience, as nobody wakes them while one is hungry, to claim hunger next.

// Kept out of Lock, so that the uncontended lock saves no registers.
[[gnu::noinline]] void LockContended(Word& word, std::atomic<int>& confirmWindow) {
  switch (Arrive(word)) {
    case Arrival::kTookIt: return;
    case Arrival::kSpinner:
      if (SpinToAcquire(word, confirmWindow, Waiter{0, 0, false})) return;
      word.fetch_add(kOneWaiter, std::memory_order_relaxed);
      break;
    case Arrival::kWaiter: break;
  }
  const auto since = std::chrono::steady_clock::now();
  const Waiter waiter{kOneWaiter, kWaking, false};
  for (;;) {
    const bool woken = ParkUnlessFree(word, waiter);
    const bool patient = std::chrono::steady_clock::now() - since < kPatience;
    if (!patient && (word.fetch_or(kHungry, std::memory_order_relaxed) & kHungry) == 0) break;
    if (!woken) continue;  // another waiter is hungry: nothing to spin for
    if (SpinToAcquire(word, confirmWindow, waiter)) return;
  }
  const Waiter hungry{kOneWaiter, kWaking | kHungry | kHungryParks, true};
  while (!SpinToAcquire(word, confirmWindow, hungry)) {
    // A release after the flag wakes every parked thread; one before it leaves
    // the mutex free, and the park returns at once.
    const std::uint32_t seen = word.fetch_or(kHungryParks, std::memory_order_relaxed) | kHungryParks;
    if ((seen & kLocked) != 0) CommonDef::internal::ParkWhileEqual(word, seen, kPatience);
  }
}

// The vtable pointer and the two words; in debug builds the holder too.
constexpr std::size_t kHolderBytes =
    std::is_empty_v<CommonDef::internal::MutexHolderCheck> ? 0 : sizeof(CommonDef::internal::MutexHolderCheck);
static_assert(sizeof(ThreadMutex) <= sizeof(void*) + 2 * sizeof(std::uint32_t) + kHolderBytes,
              "ThreadMutex holds more than its state");

}  // namespace

ThreadMutex::ThreadMutex() : confirmWindow_(kFirstWindow) { CommonDef::internal::PrepareParking(); }
ThreadMutex::~ThreadMutex() = default;

bool ThreadMutex::Lock() {
  BeforeLock();
  std::uint32_t expected = 0;
  if (!word_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
    LockContended(word_, confirmWindow_);
  }
  Locked();
  return true;
}

void ThreadMutex::Unlock() {
  BeforeUnlock();
  std::uint32_t expected = kLocked;
  if (!word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) {
    UnlockContended(word_, expected);
  }
}

}  // namespace ThreadLib
