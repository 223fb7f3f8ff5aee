// ReadWriteMutex's slow paths, and its design in headed parts beside the code
// each explains; the contract, state bits and common paths are in
// read_write_mutex.h. tests/model/read_write_mutex.pml checks the handshakes
// between readers and a writer, tests/model/home_epoch.pml those of the home
// epoch.
#include "sync/read_write_mutex.h"

#include <algorithm>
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
using CommonDef::internal::SpinUntil;

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;
constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;

// ---------------------------------------------------------------------------
// The read bias and its epochs
//
// While the bias is on, a reader records its hold in its own reader slot and
// writes no line another thread writes; a writer ends the bias and scans
// every slot for the lock. That costs a barrier and a scan, so the bias comes
// on only where readers meet: when a counted reader finds another inside, and
// when a writer that readers waited for (kReadersWaiting) leaves. A lock that
// one thread uses stays counted, with nothing to revoke.
//
// Each change of the bias word starts an epoch, whose barrier kind orders
// its readers' entries:
// - fenced: readers fence after storing an entry, and so does the writer
//   that ends the epoch. Holds cost a fence each way, revocation is cheap, so
//   the bias starts fenced after a write.
// - process-wide (where memory_barrier.h has the heavy barrier): readers need
//   only a compiler barrier; the writer that ends the epoch issues the heavy
//   barrier, a system call that interrupts every running thread. A fenced
//   epoch's reader moves the lock to a process-wide one once no write has
//   come for kBiasPause times as long as the last heavy revocation took,
//   which bounds the writers' share of time while writes are frequent.
// A reader enters only if the bias word is the same before and after it
// stores its entry, so it used the kind its epoch's writer pairs with.

constexpr std::uint64_t kBiasPause = 9;
// A fenced epoch's reader reads the clock only every so many holds: the
// clock costs more than the hold.
constexpr unsigned kHoldsPerClockRead = 1024;

thread_local unsigned tFencedHolds COMMONDEF_INITIAL_EXEC_TLS = 0;

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
#ifdef NDEBUG
  static_assert(sizeof(ReadWriteMutex) == (sizeof(void*) == 8 ? 48 : 40), "a lock takes 48 bytes, 40 on 32-bit");
#endif
  CommonDef::internal::PrepareParking();
  if (CommonDef::internal::UsesProcessWideBarrier()) bias_.store(kHomeEpoch, kRelaxed);
}

std::uint32_t ReadWriteMutex::NextEpoch(std::uint32_t bias, bool processWide) {
  std::uint32_t next = (bias & ~kProcessWideEpoch) + kOneEpoch;
  if (next == 0) next = kOneEpoch;
  return processWide ? next | kProcessWideEpoch : next;
}

// Called by a reader holding the lock in its slot in a fenced epoch.
void ReadWriteMutex::MoveToProcessWideEpochWhenDue(std::uint32_t bias) {
  if (++tFencedHolds % kHoldsPerClockRead != 0 || CpuTicks() < processWideAllowedAt_) return;
  bias_.compare_exchange_strong(bias, NextEpoch(bias, true), kRelease, kRelaxed);
}

// Called by a counted reader: no writer holds the lock or has looked at the
// bias yet.
void ReadWriteMutex::TurnBiasOn() {
  std::uint32_t off = 0;
  if (bias_.load(kRelaxed) == 0) bias_.compare_exchange_strong(off, nextBias_, kRelease, kRelaxed);
}

// ---------------------------------------------------------------------------
// The home epoch
//
// A mutex starts in it where the process-wide barrier is active. The first
// thread to take the mutex with a reader slot of its own makes the mutex its
// home (homeSlot_ from the mutex's address to its slot's, one
// compare-exchange for good); from then on its holds of either kind store
// their kind in homeHold_, check with a compiler barrier that the bias word
// still holds the home epoch, and store 0 to leave. That is the slot
// handshake of a process-wide epoch with homeHold_ as the entry, for writes
// too: nobody else is inside while the epoch lasts.
//
// Any other thread ends the epoch as a writer: it takes kWriter, exchanges
// the bias word to 0 and issues the heavy barrier, after which the home
// thread either sees the change, and leaves again, or has its hold in
// homeHold_. An exclusive hold the writer waits for (Draining); a shared one
// it marks with kHomeReading, which every writer drains before it enters, so
// that a reader ending the epoch never waits for the home thread's reading.
// The epoch never comes back: a mutex that two threads have taken is likely
// to be taken by both again, and each return would cost a heavy barrier.
// The home thread, having seen the change, holds like any other thread. A
// thread handed the home thread's slot after that thread ended inherits the
// home: the slot's earlier thread holds nothing by then.

bool ReadWriteMutex::TakeHome() {
  CommonDef::internal::ReaderSlot* const slot = CommonDef::internal::ReaderSlotOfThisThread();
  std::uintptr_t unclaimed = Address();
  return slot != &CommonDef::internal::gNoFreeEntrySlot &&
         homeSlot_.compare_exchange_strong(unclaimed, reinterpret_cast<std::uintptr_t>(slot), kRelaxed, kRelaxed);
}

// Called by a reader that found the home epoch and could not hold at home.
void ReadWriteMutex::EndHomeEpochForReader() {
  AcquireWriter();
  WaitForReadersToLeave();
  ReleaseWriter();
}

// Called with kWriter set by this writer, which has exchanged the bias word
// from the home epoch to 0.
void ReadWriteMutex::EndHomeEpoch() {
  CommonDef::internal::HeavyBarrier();
  WaitUntilDrained([&] { return homeHold_.load(kAcquire) != kHomeExclusive; });
  if (homeHold_.load(kRelaxed) == kHomeShared) state_.fetch_or(kHomeReading, kRelaxed);
}

// ---------------------------------------------------------------------------
// Readers
//
// With the bias on, a reader stores the lock in a free entry of its slot and
// enters if the bias word is unchanged and kWriter clear, else takes the
// entry back. Otherwise, or without a free entry, it counts itself in the
// state word and enters if kWriter was clear.

bool ReadWriteMutex::LockReadSlowly() {
  if (bias_.load(kAcquire) == kHomeEpoch) EndHomeEpochForReader();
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

// A counted reader that found a writer.
void ReadWriteMutex::BackOutCounted(std::uint32_t before) {
  LeaveCounted();
  if ((before & kReadersWaiting) == 0) state_.fetch_or(kReadersWaiting, kRelaxed);
}

// ---------------------------------------------------------------------------
// Writers
//
// A writer sets kWriter, so that new readers back out, and drains the readers
// inside, then the bias (Draining). It leaves by clearing kWriter with
// kReadersWaiting and kSleepers, having turned the bias on first if readers
// waited, and wakes the sleepers.

bool ReadWriteMutex::LockWriteSlowly(bool holdsWriter) {
  if (!holdsWriter) AcquireWriter();
  WaitForReadersToLeave();
  if ((state_.load(kRelaxed) & kHomeReading) != 0) {
    WaitUntilDrained([&] { return homeHold_.load(kAcquire) == 0; });
    state_.fetch_and(~kHomeReading, kRelaxed);
  }
  BecomeOwner();
  return true;
}

void ReadWriteMutex::AcquireWriter() {
  if (TryLockWriteFast(false)) return;
  bool hungry = false;
  WaitUntil([&] { return TryLockWriteFast(hungry); }, [&] { hungry = hungry || Claim(kWriterHungry); });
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
// A blocked thread spins, sets kSleepers, tries once more and parks on
// wakeups_; the release after its kSleepers in the state word's order changes
// wakeups_ and wakes it. After kPatience it claims its hunger flag.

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

// Called by the hungry reader once inside: writers that slept on its hunger
// may try again.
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
// if the bias is on, it ends it with an exchange (which tells the epoch's
// kind), issues that kind's barrier and waits until no slot entry holds the
// lock. It cannot miss a bias turned on meanwhile: only a counted reader, or
// a writer before it clears kWriter, turns it on, and the writer looks after
// the counted readers have left.
//
// The slot handshake is a store-load pair on each side, ordered by the
// epoch's barrier kind: the reader stores its entry and reads the bias, the
// writer clears the bias and reads the entries, so either the reader sees the
// change and takes its entry back or the writer sees the entry and waits.
//
// Either wait spins, then parks on drainWakeups_: the writer reads the word,
// sets kDrainSleeper, issues the heavy barrier (which pairs with readers of
// either kind), looks once more and parks. A leaving reader reads
// kDrainSleeper after its release and, if set, changes the word and wakes the
// writer: either the writer's last look sees the reader gone or the reader
// sees the bit. Only the writer holding kWriter parks there, so one wake-up
// is enough.

// Called with kWriter set by this writer.
void ReadWriteMutex::WaitForReadersToLeave() {
  WaitUntilDrained([&] { return state_.load(kAcquire) < kOneReader; });
  if (bias_.load(kRelaxed) == 0) return;
  const std::uint32_t ended = bias_.exchange(0, kSeqCst);
  if (ended == kHomeEpoch) {
    EndHomeEpoch();
    return;
  }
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
  lastProcessWideRevocation_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - start, UINT32_MAX));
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
