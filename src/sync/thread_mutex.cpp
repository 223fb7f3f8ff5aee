// ThreadMutex: one 32-bit word; spin briefly, then park; a running thread may
// take a free mutex ahead of parked ones.
//
// The word:
//   kLocked     the mutex is held.
//   kWaking     a parked thread has been woken and has neither taken the
//               mutex nor parked again yet, so an unlock need not wake another.
//   kSpinning   a thread that arrived while the mutex was held is spinning;
//               further arrivals park at once rather than spin beside it.
//   kHungry     a waiter has waited longer than kPatience; until it has taken
//               the mutex nobody else may take it.
//   kHungryParks the hungry waiter has given up staying awake and parks, so
//               the next release must wake every parked thread to reach it.
//   waiters     (from kOneWaiter up) threads parked or about to park.
//
// Throughput. Handing a mutex from core to core moves the mutex and the data
// it guards between caches, which costs more than a short critical section
// itself. So a free mutex goes to whoever asks first ("barging"), usually the
// thread that just released it and still holds the data in its cache; a
// spinning thread takes a mutex only once it has seen it stay free for a
// while that adapts to how the mutex is used (SpinToAcquire), which leaves a
// thread running critical sections back to back undisturbed; and at most one
// newcomer spins, the others sleep. Unlock releases and, in the same step,
// claims kWaking when there are waiters and none is on its way, and only then
// wakes one: at most one wake-up is in flight however many threads wait.
//
// Fairness. Barging can pass a waiter over indefinitely, so a waiter that has
// waited kPatience claims kHungry: from then on it is the only thread that
// may take the mutex. It stays awake, spinning and yielding the processor,
// and releases wake nobody meanwhile: when threads outnumber cores, waking a
// parked thread and waiting for the scheduler to run it would leave the
// mutex idle, and waking every parked thread to reach the hungry one would
// bury the processors. Only a hungry waiter that is still kept out after
// kHungryYields yields parks (kHungryParks), and then the next release wakes
// every parked thread so that it is sure to be among them. Parked waiters
// wake after kPatience even when nobody wakes them (a release wakes nobody
// while a newcomer spins), so that they get to claim it.
//
// No wake-up is lost. A thread parks only on a word with the mutex held and
// kWaking clear (it clears the flag first), so the release after that changes
// the word and wakes someone, unless a thread that is awake will look at the
// word again: the one already woken (kWaking) or the spinning newcomer
// (kSpinning). Either takes the mutex, or counts itself a waiter and parks
// while the mutex is held, and then a later release is the one that wakes. A
// woken thread clears kWaking when it takes the mutex or parks again.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/lock_constants.h"
#include "platform/must.h"
#include "platform/thread_hooks.h"
#include "platform/thread_parking.h"
#include "sync/thread_mutex.h"

namespace ThreadLib {
namespace {

using CommonDef::internal::CpuPause;
using Word = std::atomic<std::uint32_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocked = 1;
constexpr std::uint32_t kWaking = 2;
constexpr std::uint32_t kSpinning = 4;
constexpr std::uint32_t kHungry = 8;
constexpr std::uint32_t kHungryParks = 16;
constexpr std::uint32_t kOneWaiter = 32;

// Spinning polls the word with exponentially growing pauses in between, up
// to kMaxPollGap pauses, and gives up after kSpinPauses pauses in all (about
// a hundred microseconds where a pause takes 30 ns). Only one newcomer and
// the woken waiter spin at a time, so a long spin costs little, while every
// thread that parks costs a later release a system call to wake it.
constexpr int kSpinPauses = 4000;
constexpr int kMaxPollGap = 32;
// How long a spinning thread waits to see a free mutex still free before it
// takes it, at first and at most.
constexpr int kFirstWindow = 4;
constexpr int kLastWindow = 1024;
using CommonDef::internal::kPatience;
constexpr int kHungryYields = 100;

#ifndef NDEBUG
constexpr std::size_t kHolderBytes = sizeof(void*);

const void* ThisThread() {
  static thread_local const char identity = 0;
  return &identity;
}
#else
constexpr std::size_t kHolderBytes = 0;
#endif

void Pause(int pauses) {
  for (int pause = 0; pause < pauses; ++pause) CpuPause();
}

// What a waiting thread is and may do.
struct Waiter {
  std::uint32_t uncount;  // taken off the word with the mutex: the waiter's count
  std::uint32_t clear;    // flags the waiter owns, cleared with the mutex
  bool hungry;

  bool MayTake(std::uint32_t seen) const { return (seen & kLocked) == 0 && (hungry || (seen & kHungry) == 0); }
  std::uint32_t Taken(std::uint32_t seen) const { return ((seen | kLocked) - uncount) & ~clear; }
};

// Takes the mutex if it comes free within the spin limit. A free mutex is
// taken only once it has stayed free for the mutex's confirmation window.
// Whenever another thread takes it within the window the window doubles, and
// whenever it stays free the window shrinks by a sixty-fourth: under heavy
// contention spinners leave a thread that runs critical sections back to
// back alone, under light contention they take a mutex its holder has left
// almost at once. A hungry waiter takes the mutex as soon as it is free and
// leaves the window as it is.
bool SpinToAcquire(Word& word, std::atomic<int>& confirmWindow, const Waiter& waiter) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  int gap = 1;
  for (int spent = 0; spent < kSpinPauses; spent += gap) {
    if (waiter.MayTake(seen) && waiter.hungry) {
      if (word.compare_exchange_weak(seen, waiter.Taken(seen), std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    } else if (waiter.MayTake(seen)) {
      const int window = confirmWindow.load(std::memory_order_relaxed);
      Pause(window);
      spent += window;
      seen = word.load(std::memory_order_relaxed);
      if (!waiter.MayTake(seen)) {
        if (window < kLastWindow) confirmWindow.store(window * 2, std::memory_order_relaxed);
      } else if (word.compare_exchange_weak(seen, waiter.Taken(seen), std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
        if (window > kFirstWindow) confirmWindow.store(window - window / 64 - 1, std::memory_order_relaxed);
        return true;
      }
    }
    Pause(gap);
    if (gap < kMaxPollGap) gap *= 2;
    seen = word.load(std::memory_order_relaxed);
  }
  return false;
}

// Parks while the waiter may not take the mutex, clearing kWaking first, for
// at most kPatience. False when the time ran out with nobody waking it.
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

bool ClaimHunger(Word& word) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  while ((seen & kHungry) == 0) {
    if (word.compare_exchange_weak(seen, seen | kHungry, std::memory_order_relaxed, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

enum class Arrival { kTookIt, kSpinner, kWaiter };

// One step for a thread arriving at a mutex it found held: take it if it is
// free to take, else spin if nobody else does, else count itself a waiter.
Arrival Arrive(Word& word) {
  std::uint32_t seen = word.load(std::memory_order_relaxed);
  for (;;) {
    const Arrival arrival = (seen & (kLocked | kHungry)) == 0     ? Arrival::kTookIt
                            : (seen & (kSpinning | kHungry)) == 0 ? Arrival::kSpinner
                                                                  : Arrival::kWaiter;
    const std::uint32_t next = arrival == Arrival::kTookIt    ? seen | kLocked
                               : arrival == Arrival::kSpinner ? seen | kSpinning
                                                              : seen + kOneWaiter;
    if (word.compare_exchange_weak(seen, next, std::memory_order_acquire, std::memory_order_relaxed)) {
      return arrival;
    }
  }
}

// Kept out of Lock, so that the uncontended lock saves no registers.
[[gnu::noinline]] void LockContended(Word& word, std::atomic<int>& confirmWindow) {
  switch (Arrive(word)) {
    case Arrival::kTookIt: return;
    case Arrival::kSpinner:
      if (SpinToAcquire(word, confirmWindow, Waiter{0, kSpinning, false})) return;
      word.fetch_add(kOneWaiter - kSpinning, std::memory_order_relaxed);
      break;
    case Arrival::kWaiter: break;
  }
  const Clock::time_point since = Clock::now();
  Waiter waiter{kOneWaiter, kWaking, false};
  for (;;) {
    const bool woken = ParkUnlessFree(word, waiter);
    if (Clock::now() - since >= kPatience && ClaimHunger(word)) break;
    if (!woken) continue;  // another waiter is hungry: nothing to spin for
    if (SpinToAcquire(word, confirmWindow, waiter)) return;
  }
  const Waiter hungry{kOneWaiter, kWaking | kHungry | kHungryParks, true};
  for (int yields = 0;; ++yields) {
    if (SpinToAcquire(word, confirmWindow, hungry)) return;
    if (yields < kHungryYields) {
      CommonDef::internal::YieldThread();
      continue;
    }
    // A release after the flag wakes every parked thread; one before it
    // leaves the mutex free, and the park returns at once.
    const std::uint32_t seen = word.fetch_or(kHungryParks, std::memory_order_relaxed) | kHungryParks;
    if ((seen & kLocked) != 0) CommonDef::internal::ParkWhileEqual(word, seen, kPatience);
  }
}

void UnlockContended(Word& word, std::uint32_t seen) {
  for (;;) {
    COMMONDEF_ALWAYS((seen & kLocked) != 0, "ThreadMutex::Unlock of a free mutex");
    const bool wakeAll = (seen & kHungryParks) != 0;
    // A spinning newcomer and a hungry waiter that stays awake will take the
    // mutex (or the newcomer counts itself a waiter), so no parked thread
    // needs waking for them; while a waiter is hungry nobody else may take
    // the mutex anyway.
    const bool wakeOne = seen >= kOneWaiter && (seen & (kWaking | kSpinning | kHungry)) == 0;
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

}  // namespace

// The vtable pointer and the two words; in debug builds the holder too.
static_assert(sizeof(ThreadMutex) <= sizeof(void*) + 2 * sizeof(std::uint32_t) + kHolderBytes,
              "ThreadMutex holds more than its state");

ThreadMutex::ThreadMutex() : confirmWindow_(kFirstWindow) { CommonDef::internal::PrepareParking(); }

ThreadMutex::~ThreadMutex() = default;

bool ThreadMutex::Lock() {
#ifndef NDEBUG
  COMMONDEF_MUST(holder_.load(std::memory_order_relaxed) != ThisThread(), "ThreadMutex::Lock by its holder");
#endif
  std::uint32_t expected = 0;
  if (!word_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
    LockContended(word_, confirmWindow_);
  }
#ifndef NDEBUG
  holder_.store(ThisThread(), std::memory_order_relaxed);
#endif
  return true;
}

void ThreadMutex::Unlock() {
#ifndef NDEBUG
  COMMONDEF_MUST(holder_.load(std::memory_order_relaxed) == ThisThread(),
                 "ThreadMutex::Unlock by a thread that does not hold it");
  holder_.store(nullptr, std::memory_order_relaxed);
#endif
  std::uint32_t expected = kLocked;
  if (!word_.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) {
    UnlockContended(word_, expected);
  }
}

}  // namespace ThreadLib
