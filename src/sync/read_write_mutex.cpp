// ReadWriteMutex's slow paths; its contract, state bits and common paths are
// in read_write_mutex.h. The design is told in headed parts beside the code
// each explains: waiting, the read bias and its epochs, readers, writers,
// blocking and hunger, draining. tests/model/read_write_mutex.pml checks the
// handshakes between readers and a writer.
#include "sync/read_write_mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/lock_constants.h"
#include "platform/memory_barrier.h"
#include "platform/thread_hooks.h"
#include "platform/thread_parking.h"
#include "sync/reader_slots.h"

namespace ThreadLib {
namespace {

using CommonDef::internal::CpuTicks;
using CommonDef::internal::gProcessWideBarrierActive;
using CommonDef::internal::kPatience;

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;
constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;

// Waiting (read_write_mutex.h tells the rules): a blocked thread spins with
// SpinUntil (thread_hooks.h), then parks on a word of the lock, bounded by
// kPatience: blocked readers and writers on wakeups_ (Blocking and hunger,
// below), the writer that waits for readers to leave on drainWakeups_
// (Draining, below).
using CommonDef::internal::SpinUntil;

// ---------------------------------------------------------------------------
// The read bias and its epochs
//
// While the bias is on, a reader records its hold in a free entry of its own
// reader slot (reader_slots.h) and writes no line that another thread
// writes; a writer ends the bias and looks through every slot for the lock.
// That revocation costs a barrier and a scan, so the bias is turned on only
// where readers meet: by a counted reader that finds another counted reader
// inside, and by a writer that readers waited for (kReadersWaiting), as it
// leaves. A lock that one thread uses alone stays on the counted path, and
// its writes have nothing to revoke.
//
// The bias word's epoch changes whenever the word does; its barrier kind
// tells the epoch's readers how to order their entries:
// - fenced: a reader fences between storing its entry and reading the bias
//   again (as between clearing it and reading the state word), and the
//   writer that ends the epoch fences too. Holds cost a fence each way but
//   the revocation is cheap, so a bias turned on after a write starts
//   fenced.
// - process-wide (only where the platform has memory_barrier.h's heavy
//   barrier): readers need only a compiler barrier, and the writer that ends
//   the epoch issues the heavy barrier, a system call that interrupts every
//   running thread. A reader of a fenced epoch moves the lock to a
//   process-wide one once no write has come for kBiasPause times as long as
//   the last heavy barrier and scan took, which bounds the writers' share of
//   time spent on them while writes are frequent.
// A reader enters only if it reads the same bias word before and after
// storing its entry, so it has used the barrier kind of the epoch that any
// writer who ends it pairs with; entries stored in a stale epoch fail that
// check and are cleared.

constexpr std::uint64_t kBiasPause = 9;
// A reader of a fenced epoch looks at the clock only on every so many holds
// of its thread, since reading the clock costs more than the hold itself.
constexpr unsigned kHoldsPerClockRead = 1024;

thread_local unsigned tFencedHolds COMMONDEF_INITIAL_EXEC_TLS = 0;

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(ReadWriteMutex) == 48, "a lock takes 48 bytes");
  CommonDef::internal::PrepareParking();
  CommonDef::internal::UsesProcessWideBarrier();
}

std::uint32_t ReadWriteMutex::NextEpoch(std::uint32_t bias, bool processWide) {
  std::uint32_t next = (bias & ~kProcessWideEpoch) + kOneEpoch;
  if (next == 0) next = kOneEpoch;
  return processWide ? next | kProcessWideEpoch : next;
}

// Called by a reader that holds the lock in its slot in a fenced epoch, where
// the platform has the heavy barrier.
void ReadWriteMutex::MoveToProcessWideEpochWhenDue(std::uint32_t bias) {
  if (++tFencedHolds % kHoldsPerClockRead != 0 || CpuTicks() < processWideAllowedAt_) return;
  bias_.compare_exchange_strong(bias, NextEpoch(bias, true), kRelease, kRelaxed);
}

// Called by a reader that holds the lock through the state word, so that no
// writer holds it or has yet looked at the bias.
void ReadWriteMutex::TurnBiasOn() {
  std::uint32_t off = 0;
  if (bias_.load(kRelaxed) == 0) bias_.compare_exchange_strong(off, nextBias_, kRelease, kRelaxed);
}

// ---------------------------------------------------------------------------
// Readers
//
// A reader that finds the bias on stores the lock's address in a free entry
// of its slot, then reads the bias word and the state word again; it enters
// if the bias word is unchanged and kWriter is clear, else takes the entry
// back. Otherwise it counts itself in the state word and enters if kWriter
// was clear. A reader that holds more mutexes than its slot has entries, or
// has no slot, always counts.

bool ReadWriteMutex::LockReadSlowly() {
  if (!TryEnter()) LockReadContended();
  return true;
}

bool ReadWriteMutex::TryEnter() {
  const std::uint32_t bias = bias_.load(kAcquire);
  return (bias != 0 && TryEnterThroughSlot(*CommonDef::internal::ReaderSlotOfThisThread(), bias)) || TryEnterCounted();
}

void ReadWriteMutex::LockReadContended() {
  bool hungry = false;
  WaitUntil([&] { return (state_.load(kRelaxed) & kWriter) == 0 && TryEnter(); },
            [&] { hungry = hungry || Claim(kReaderHungry); });
  if (hungry) EndReaderHunger();
}

// A counted reader that found a writer takes its count back and tells the
// writer that readers wait for it.
void ReadWriteMutex::BackOutCounted(std::uint32_t before) {
  LeaveCounted();
  if ((before & kReadersWaiting) == 0) state_.fetch_or(kReadersWaiting, kRelaxed);
}

// ---------------------------------------------------------------------------
// Writers
//
// A writer sets kWriter, so that new readers back out, while counted readers
// may still hold the lock: they keep their holds, and the writer drains
// them, then the bias (Draining, below). It leaves by clearing kWriter
// together with kReadersWaiting and kSleepers, having turned the bias on
// first if readers waited for it, and wakes the sleepers.

bool ReadWriteMutex::LockWriteSlowly(bool holdsWriter) {
  if (!holdsWriter && !TryLockWriteFast(false)) {
    bool hungry = false;
    WaitUntil([&] { return TryLockWriteFast(hungry); }, [&] { hungry = hungry || Claim(kWriterHungry); });
  }
  WaitForReadersToLeave();
  BecomeOwner();
  return true;
}

bool ReadWriteMutex::TryLockWriteFast(bool hungry) {
  const std::uint32_t blockers = kWriter | kReaderHungry | (hungry ? 0 : kWriterHungry);
  std::uint32_t state = state_.load(kRelaxed);
  while ((state & blockers) == 0) {
    const std::uint32_t taken = (state | kWriter) & ~(hungry ? kWriterHungry : 0);
    if (state_.compare_exchange_weak(state, taken, kAcquire, kRelaxed)) return true;
  }
  return false;
}

void ReadWriteMutex::UnlockWriteSlowly(std::uint32_t state) {
  if ((state & kReadersWaiting) != 0) bias_.store(nextBias_, kRelease);
  while (!state_.compare_exchange_weak(state, state & ~(kWriter | kReadersWaiting | kSleepers), kRelease, kRelaxed)) {
  }
  if ((state & kSleepers) != 0) WakeSleepers();
}

// ---------------------------------------------------------------------------
// Blocking and hunger
//
// A blocked thread spins, then sets kSleepers and tries once more, then parks
// on wakeups_; the release that follows its kSleepers in the state word's
// order changes wakeups_ and wakes it. Once it has waited kPatience it claims
// its hunger flag (read_write_mutex.h tells what each holds back).

template <typename Attempt, typename ClaimHunger>
void ReadWriteMutex::WaitUntil(Attempt attempt, ClaimHunger claimHunger) {
  const std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  for (;;) {
    if (SpinUntil(attempt)) return;
    if (std::chrono::steady_clock::now() - since >= kPatience) claimHunger();
    const std::uint32_t wakeups = wakeups_.load(kAcquire);
    state_.fetch_or(kSleepers, kSeqCst);
    if (attempt()) return;
    CommonDef::internal::ParkWhileEqual(wakeups_, wakeups, kPatience);
  }
}

// True if the caller set the hunger flag; false if another thread holds it.
bool ReadWriteMutex::Claim(std::uint32_t hunger) { return (state_.fetch_or(hunger, kRelaxed) & hunger) == 0; }

// Called by the hungry reader once it holds the lock: writers that slept on
// its hunger may try again.
void ReadWriteMutex::EndReaderHunger() {
  if ((state_.fetch_and(~(kReaderHungry | kSleepers), kRelease) & kSleepers) != 0) WakeSleepers();
}

void ReadWriteMutex::WakeSleepers() {
  wakeups_.fetch_add(1, kRelease);
  CommonDef::internal::UnparkAll(wakeups_);
}

// ---------------------------------------------------------------------------
// Draining
//
// With kWriter set, the writer waits until no counted reader is left; then,
// if the bias is on, it ends the bias with an exchange (which tells it the
// epoch's kind), issues that kind's barrier and waits until no slot entry
// holds the lock. A writer cannot miss a bias turned on while it waited: only
// a reader that holds the lock through the state word, or a writer before it
// clears kWriter, turns it on, and the writer looks only after every counted
// reader has left. A reader that moves the lock to a process-wide epoch holds
// it in its slot, so the writer waits for it.
//
// The slot handshake is a store-load pair on each side: the reader stores its
// entry, then reads the bias; the writer clears the bias, then reads the
// entries. The epoch's barrier kind orders each side, so either the reader
// sees the bias changed and takes its entry back, or the writer sees the
// entry and waits for it.
//
// Either wait spins, then parks on drainWakeups_: the writer reads the word,
// sets kDrainSleeper, issues the heavy barrier (which pairs with readers of
// either kind), looks once more and parks while the word is unchanged. A
// leaving reader reads kDrainSleeper after its release, from its fetch_sub or
// after storing its entry, and if it is set changes the word and wakes the
// writer: in the same store-load pair, either the writer's last look sees the
// reader gone or the reader sees the bit. Only the writer that holds kWriter
// parks there, so one wake-up is enough.

// Called with kWriter set by this writer.
void ReadWriteMutex::WaitForReadersToLeave() {
  WaitUntilDrained([&] { return state_.load(kAcquire) < kOneReader; });
  if (bias_.load(kRelaxed) == 0) return;
  const std::uint32_t ended = bias_.exchange(0, kSeqCst);
  nextBias_ = NextEpoch(ended, false);
  if ((ended & kProcessWideEpoch) == 0) {
    WaitUntilDrained([&] { return !AnySlotHoldsThis(); });
    if (gProcessWideBarrierActive.load(kRelaxed)) {
      processWideAllowedAt_ = CpuTicks() + kBiasPause * lastProcessWideRevocation_;
    }
    return;
  }
  const std::uint64_t start = CpuTicks();
  CommonDef::internal::HeavyBarrier();
  WaitUntilDrained([&] { return !AnySlotHoldsThis(); });
  const std::uint64_t end = CpuTicks();
  lastProcessWideRevocation_ = end - start;
  processWideAllowedAt_ = end + kBiasPause * lastProcessWideRevocation_;
}

template <typename Condition>
void ReadWriteMutex::WaitUntilDrained(Condition drained) {
  if (SpinUntil(drained)) return;
  do {
    const std::uint32_t drainWakeups = drainWakeups_.load(kAcquire);
    state_.fetch_or(kDrainSleeper, kSeqCst);
    CommonDef::internal::HeavyBarrier();
    if (drained()) break;
    CommonDef::internal::ParkWhileEqual(drainWakeups_, drainWakeups, kPatience);
  } while (!SpinUntil(drained));
  state_.fetch_and(~kDrainSleeper, kRelaxed);
}

void ReadWriteMutex::WakeDrainingWriter() {
  drainWakeups_.fetch_add(1, kRelease);
  CommonDef::internal::UnparkOne(drainWakeups_);
}

bool ReadWriteMutex::AnySlotHoldsThis() const {
  const unsigned bound = CommonDef::internal::ReaderSlotBound();
  for (unsigned index = 0; index < bound; ++index) {
    for (const std::atomic<std::uintptr_t>& entry : CommonDef::internal::ReaderSlotAt(index).entries) {
      if ((entry.load(kSeqCst) & ~kFencedHold) == Address()) return true;
    }
  }
  return false;
}

}  // namespace ThreadLib
