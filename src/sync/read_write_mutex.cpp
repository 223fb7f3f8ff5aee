// The lock behind ReadWriteMutex, whose contract read_write_mutex.h states.
// The design is told in headed parts beside the code that each explains: the
// state word, waiting, the read bias and its epochs, slot entries, readers,
// writers, and how a writer drains the readers.
// tests/model/read_write_mutex.pml checks the handshakes between readers and
// a writer.
#include "sync/read_write_mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>

#include "platform/lock_constants.h"
#include "platform/memory_barrier.h"
#include "platform/must.h"
#include "platform/thread_hooks.h"
#include "platform/thread_parking.h"
#include "sync/reader_slots.h"

namespace ThreadLib {
namespace {

using CommonDef::internal::CpuTicks;
using CommonDef::internal::gProcessWideBarrierActive;
using CommonDef::internal::HeavyBarrier;
using CommonDef::internal::kPatience;
using CommonDef::internal::ReaderSlot;

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;
constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;

// ---------------------------------------------------------------------------
// The state word
//
// Flag bits and, from kOneReader up, the number of readers whose holds the
// lock counts itself. A counted reader and a writer meet only in this word's
// order of modifications, so each of their handshakes is an ordinary
// read-modify-write.

// A writer holds the lock, or waits for the readers inside to leave. Set by a
// writer's compare-exchange, cleared by its release; new readers back out.
constexpr std::uint32_t kWriter = 1;
// Threads sleep on wakeups_. Whoever clears kWriter or kReaderHungry clears
// this bit in the same step and wakes them all.
constexpr std::uint32_t kSleepers = 2;
// The writer sleeps on drainWakeups_ until the readers have left: a leaving
// reader that sees the bit changes that word and wakes the writer.
constexpr std::uint32_t kDrainSleeper = 4;
// A reader found kWriter set. The writer turns the read bias on as it
// leaves, so that the readers it held up enter through their slots instead
// of all meeting in this word.
constexpr std::uint32_t kReadersWaiting = 8;
// A reader has waited kPatience: no writer sets kWriter until that reader has
// entered and cleared the bit. It never holds readers back, so the two kinds
// of hunger never wait for each other.
constexpr std::uint32_t kReaderHungry = 16;
// A writer has waited kPatience: no other writer sets kWriter before it has.
// Once it holds kWriter it waits only for the readers already inside.
constexpr std::uint32_t kWriterHungry = 32;
// One counted reader.
constexpr std::uint32_t kOneReader = 64;

// ---------------------------------------------------------------------------
// Waiting
//
// Nothing is handed to a waiting thread: a release only clears kWriter and
// wakes the sleepers, and whoever runs first takes the lock, so a thread
// that is not running never holds up one that is. A blocked thread spins
// briefly, then yields the processor for a while (SpinUntil), then parks on a
// word of the lock, bounded by kPatience: blocked readers and writers on
// wakeups_ (WaitUntil), the writer that waits for readers to leave on
// drainWakeups_ (Draining, below).

template <typename Condition>
bool SpinUntil(Condition done) {
  for (int spin = 0; spin < CommonDef::internal::kSpinPauses; ++spin) {
    if (done()) return true;
    CommonDef::internal::CpuPause();
  }
  for (int yield = 0; yield < CommonDef::internal::kSpinYields; ++yield) {
    if (done()) return true;
    CommonDef::internal::YieldThread();
  }
  return done();
}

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
// The bias word is 0 while the bias is off; otherwise it holds an epoch,
// which changes whenever the word does, and a barrier kind for the epoch's
// readers:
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

constexpr std::uint32_t kProcessWideEpoch = 1;
constexpr std::uint32_t kOneEpoch = 2;

constexpr std::uint64_t kBiasPause = 9;
// A reader of a fenced epoch looks at the clock only on every so many holds
// of its thread, since reading the clock costs more than the hold itself.
constexpr unsigned kHoldsPerClockRead = 1024;

thread_local unsigned tFencedHolds COMMONDEF_INITIAL_EXEC_TLS = 0;

// The bias word of the epoch after the one in bias.
std::uint32_t NextEpoch(std::uint32_t bias, bool processWide) {
  std::uint32_t next = (bias & ~kProcessWideEpoch) + kOneEpoch;
  if (next == 0) next = kOneEpoch;
  return processWide ? next | kProcessWideEpoch : next;
}

// ---------------------------------------------------------------------------
// Slot entries
//
// An entry holds the lock's address, with kFencedHold set if the hold was
// taken in a fenced epoch, so that its release uses the same barrier. The
// scans of a slot are unrolled: a hold usually finds its entry among the
// first few, and a loop's counting would cost as much as the tests.

constexpr std::uintptr_t kFencedHold = 1;

std::uintptr_t Address(const void* lock) { return reinterpret_cast<std::uintptr_t>(lock); }

// Stores value in an entry and orders the store before the caller's next
// sequentially consistent load: in a fenced epoch with a sequentially
// consistent exchange (one locked instruction on x86, cheaper than a fence
// on some processors), in a process-wide one with the light barrier.
[[gnu::always_inline]] inline void StoreEntry(std::atomic<std::uintptr_t>& entry, std::uintptr_t value, bool fenced) {
  if (fenced) {
    entry.exchange(value, kSeqCst);
  } else {
    entry.store(value, kRelease);
    CommonDef::internal::LightBarrier();
  }
}

// The entry of the calling thread's slot that holds lock, or -1.
[[gnu::always_inline]] inline int EntryHolding(const ReaderSlot& slot, const void* lock) {
#pragma GCC unroll 16
  for (unsigned index = 0; index < ReaderSlot::kEntries; ++index) {
    if ((slot.entries[index].load(kRelaxed) & ~kFencedHold) == Address(lock)) return static_cast<int>(index);
  }
  return -1;
}

// A free entry of the calling thread's slot, or -1.
[[gnu::always_inline]] inline int FreeEntry(const ReaderSlot& slot) {
#pragma GCC unroll 16
  for (unsigned index = 0; index < ReaderSlot::kEntries; ++index) {
    if (slot.entries[index].load(kRelaxed) == 0) return static_cast<int>(index);
  }
  return -1;
}

#ifndef NDEBUG
// An address of the calling thread's own, to tell the writer's thread from
// others in debug builds.
thread_local char tThreadMark;
#endif

class ScalableLock {
 public:
  ScalableLock() {
    CommonDef::internal::PrepareParking();
    CommonDef::internal::UsesProcessWideBarrier();
  }

  // The common shared hold and its release call nothing on their way
  // through and so need no stack frame: the bias is on in a process-wide
  // epoch and the thread has a slot with a free entry, and the release finds
  // its entry. Every other case goes to an out-of-line path as a tail call.
  // While the bias is off, a shared hold is one fetch_add each way.
  [[gnu::always_inline]] bool LockRead() {
    const std::uint32_t bias = bias_.load(kAcquire);
    ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
    if ((bias & kProcessWideEpoch) != 0 && slot != nullptr && TryEnterThroughSlot(*slot, bias)) return true;
    if (bias == 0) {
      if (!TryEnterCounted()) LockReadContended();
      return true;
    }
    return LockReadSlowly();
  }

  // An uncontended exclusive hold and its release are one compare-exchange
  // each: the state word goes from 0 to kWriter and back.
  [[gnu::always_inline]] void LockWrite() {
    std::uint32_t idle = 0;
    if (!state_.compare_exchange_strong(idle, kWriter, kAcquire, kRelaxed) || bias_.load(kRelaxed) != 0) {
      LockWriteSlowly(idle == 0);
      return;
    }
    BecomeOwner();
  }

  [[gnu::always_inline]] void Unlock() {
    if (writerOwned_.load(kRelaxed)) {
      UnlockWrite();
      return;
    }
    // A thread that holds the lock in its slot has kept the bias on or the
    // writer that ended it waiting (with kWriter set) since it entered; a
    // thread without a slot took no hold through one.
    ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
    const bool maybeInSlot = bias_.load(kAcquire) != 0 || (state_.load(kRelaxed) & kWriter) != 0;
    if (maybeInSlot && slot != nullptr) {
      const int entry = EntryHolding(*slot, this);
      if (entry >= 0) {
        LeaveEntry(*slot, entry);
        return;
      }
    }
    UnlockCounted();
  }

 private:
  // -------------------------------------------------------------------------
  // Readers
  //
  // A reader that finds the bias on stores the lock's address in a free
  // entry of its slot, then reads the bias word and the state word again; it
  // enters if the bias word is unchanged and kWriter is clear, else takes
  // the entry back. Otherwise it counts itself in the state word and enters
  // if kWriter was clear. A reader that holds more mutexes than its slot has
  // entries, or has no slot, always counts.

  [[gnu::noinline]] bool LockReadSlowly() {
    if (!TryEnter()) LockReadContended();
    return true;
  }

  [[gnu::always_inline]] bool TryEnter() {
    const std::uint32_t bias = bias_.load(kAcquire);
    return (bias != 0 && TryEnterThroughSlot(*CommonDef::internal::ReaderSlotOfThisThread(), bias)) ||
           TryEnterCounted();
  }

  [[gnu::noinline]] void LockReadContended() {
    bool hungry = false;
    WaitUntil([&] { return (state_.load(kRelaxed) & kWriter) == 0 && TryEnter(); },
              [&] { hungry = hungry || Claim(kReaderHungry); });
    if (hungry) EndReaderHunger();
  }

  [[gnu::always_inline]] bool TryEnterThroughSlot(ReaderSlot& slot, std::uint32_t bias) {
    const int entry = FreeEntry(slot);
    if (entry < 0) return false;
    const bool fenced = (bias & kProcessWideEpoch) == 0;
    StoreEntry(slot.entries[entry], fenced ? Address(this) | kFencedHold : Address(this), fenced);
    // A writer that has set kWriter turns new readers away at once, also
    // while it still waits for counted readers before it ends the bias.
    if (bias_.load(kSeqCst) != bias || (state_.load(kRelaxed) & kWriter) != 0) {
      LeaveEntry(slot, entry);
      return false;
    }
    if (fenced) MoveToProcessWideEpochWhenDue(bias);
    return true;
  }

  void LeaveEntry(ReaderSlot& slot, int entry) {
    const bool fenced = (slot.entries[entry].load(kRelaxed) & kFencedHold) != 0;
    StoreEntry(slot.entries[entry], 0, fenced);
    if ((state_.load(kSeqCst) & kDrainSleeper) != 0) WakeDrainingWriter();
  }

  // Called by a reader that holds the lock in its slot in a fenced epoch.
  void MoveToProcessWideEpochWhenDue(std::uint32_t bias) {
    if (!gProcessWideBarrierActive.load(kRelaxed)) return;
    if (++tFencedHolds % kHoldsPerClockRead != 0 || CpuTicks() < processWideAllowedAt_) return;
    bias_.compare_exchange_strong(bias, NextEpoch(bias, true), kRelease, kRelaxed);
  }

  [[gnu::always_inline]] bool TryEnterCounted() {
    const std::uint32_t before = state_.fetch_add(kOneReader, kAcquire);
    if ((before & kWriter) == 0) {
      if (before >= kOneReader) TurnBiasOn();
      return true;
    }
    LeaveCounted();
    if ((before & kReadersWaiting) == 0) state_.fetch_or(kReadersWaiting, kRelaxed);
    return false;
  }

  [[gnu::noinline]] void UnlockCounted() {
    // A reader's own counted hold keeps the count above zero.
    COMMONDEF_MUST(state_.load(kRelaxed) >= kOneReader, "ReadWriteMutex::Unlock without a hold");
    LeaveCounted();
  }

  void LeaveCounted() {
    if ((state_.fetch_sub(kOneReader, kRelease) & kDrainSleeper) != 0) WakeDrainingWriter();
  }

  // Called by a reader that holds the lock through the state word, so that
  // no writer holds it or has yet looked at the bias.
  void TurnBiasOn() {
    std::uint32_t off = 0;
    if (bias_.load(kRelaxed) == 0) bias_.compare_exchange_strong(off, nextBias_, kRelease, kRelaxed);
  }

  // -------------------------------------------------------------------------
  // Writers
  //
  // A writer sets kWriter, so that new readers back out, while counted
  // readers may still hold the lock: they keep their holds, and the writer
  // drains them, then the bias (Draining, below). It leaves by clearing
  // kWriter together with kReadersWaiting and kSleepers, having turned the
  // bias on first if readers waited for it, and wakes the sleepers.

  [[gnu::noinline]] void LockWriteSlowly(bool holdsWriter) {
    if (!holdsWriter && !TryLockWriteFast(false)) {
      bool hungry = false;
      WaitUntil([&] { return TryLockWriteFast(hungry); }, [&] { hungry = hungry || Claim(kWriterHungry); });
    }
    WaitForReadersToLeave();
    BecomeOwner();
  }

  // Called once the readers have left.
  void BecomeOwner() {
    writerOwned_.store(true, kRelaxed);
#ifndef NDEBUG
    writerThread_.store(&tThreadMark, kRelaxed);
#endif
  }

  bool TryLockWriteFast(bool hungry) {
    const std::uint32_t blockers = kWriter | kReaderHungry | (hungry ? 0 : kWriterHungry);
    std::uint32_t state = state_.load(kRelaxed);
    while ((state & blockers) == 0) {
      const std::uint32_t taken = (state | kWriter) & ~(hungry ? kWriterHungry : 0);
      if (state_.compare_exchange_weak(state, taken, kAcquire, kRelaxed)) return true;
    }
    return false;
  }

  [[gnu::always_inline]] void UnlockWrite() {
    COMMONDEF_MUST(writerThread_.load(kRelaxed) == &tThreadMark, "ReadWriteMutex::Unlock without a hold");
    writerOwned_.store(false, kRelaxed);
    std::uint32_t state = kWriter;
    if (!state_.compare_exchange_strong(state, 0, kRelease, kRelaxed)) UnlockWriteSlowly(state);
  }

  [[gnu::noinline]] void UnlockWriteSlowly(std::uint32_t state) {
    if ((state & kReadersWaiting) != 0) bias_.store(nextBias_, kRelease);
    while (!state_.compare_exchange_weak(state, state & ~(kWriter | kReadersWaiting | kSleepers), kRelease, kRelaxed)) {
    }
    if ((state & kSleepers) != 0) WakeSleepers();
  }

  // -------------------------------------------------------------------------
  // Blocking and hunger
  //
  // A blocked thread spins, then sets kSleepers and tries once more, then
  // parks on wakeups_; the release that follows its kSleepers in the state
  // word's order changes wakeups_ and wakes it. Once it has waited
  // kPatience it claims its hunger flag (see the state word).

  template <typename Attempt, typename ClaimHunger>
  void WaitUntil(Attempt attempt, ClaimHunger claimHunger) {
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
  bool Claim(std::uint32_t hunger) { return (state_.fetch_or(hunger, kRelaxed) & hunger) == 0; }

  // Called by the hungry reader once it holds the lock: writers that slept
  // on its hunger may try again.
  void EndReaderHunger() {
    if ((state_.fetch_and(~(kReaderHungry | kSleepers), kRelease) & kSleepers) != 0) WakeSleepers();
  }

  void WakeSleepers() {
    wakeups_.fetch_add(1, kRelease);
    CommonDef::internal::UnparkAll(wakeups_);
  }

  // -------------------------------------------------------------------------
  // Draining
  //
  // With kWriter set, the writer waits until no counted reader is left;
  // then, if the bias is on, it ends the bias with an exchange (which tells
  // it the epoch's kind), issues that kind's barrier and waits until no slot
  // entry holds the lock. A writer cannot miss a bias turned on while it
  // waited: only a reader that holds the lock through the state word, or a
  // writer before it clears kWriter, turns it on, and the writer looks only
  // after every counted reader has left. A reader that moves the lock to a
  // process-wide epoch holds it in its slot, so the writer waits for it.
  //
  // The slot handshake is a store-load pair on each side: the reader stores
  // its entry, then reads the bias; the writer clears the bias, then reads
  // the entries. The epoch's barrier kind orders each side, so either the
  // reader sees the bias changed and takes its entry back, or the writer sees
  // the entry and waits for it.
  //
  // Either wait spins, then parks on drainWakeups_: the writer reads the
  // word, sets kDrainSleeper, issues the heavy barrier (which pairs with
  // readers of either kind), looks once more and parks while the word is
  // unchanged. A leaving reader reads kDrainSleeper after its release, from
  // its fetch_sub or after storing its entry, and if it is set changes the
  // word and wakes the writer: in the same store-load pair, either the
  // writer's last look sees the reader gone or the reader sees the bit. Only
  // the writer that holds kWriter parks there, so one wake-up is enough.

  // Called with kWriter set by this writer.
  void WaitForReadersToLeave() {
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
    HeavyBarrier();
    WaitUntilDrained([&] { return !AnySlotHoldsThis(); });
    const std::uint64_t end = CpuTicks();
    lastProcessWideRevocation_ = end - start;
    processWideAllowedAt_ = end + kBiasPause * lastProcessWideRevocation_;
  }

  template <typename Condition>
  void WaitUntilDrained(Condition drained) {
    if (SpinUntil(drained)) return;
    do {
      const std::uint32_t drainWakeups = drainWakeups_.load(kAcquire);
      state_.fetch_or(kDrainSleeper, kSeqCst);
      HeavyBarrier();
      if (drained()) break;
      CommonDef::internal::ParkWhileEqual(drainWakeups_, drainWakeups, kPatience);
    } while (!SpinUntil(drained));
    state_.fetch_and(~kDrainSleeper, kRelaxed);
  }

  [[gnu::noinline]] void WakeDrainingWriter() {
    drainWakeups_.fetch_add(1, kRelease);
    CommonDef::internal::UnparkOne(drainWakeups_);
  }

  bool AnySlotHoldsThis() const {
    const unsigned bound = CommonDef::internal::ReaderSlotBound();
    for (unsigned index = 0; index < bound; ++index) {
      for (const std::atomic<std::uintptr_t>& entry : CommonDef::internal::ReaderSlotAt(index).entries) {
        if ((entry.load(kSeqCst) & ~kFencedHold) == Address(this)) return true;
      }
    }
    return false;
  }

  // Ordered so that the lock fits a cache line on 32- and 64-bit targets.
  std::atomic<std::uint32_t> state_{0};
  std::atomic<std::uint32_t> bias_{0};
  // Written by a writer that holds the lock; read by readers that hold it.
  std::uint64_t processWideAllowedAt_ = 0;
  // Read and written only by writers that hold the lock.
  std::uint64_t lastProcessWideRevocation_ = 0;
  // Written by a writer that holds the lock; read by readers that hold it.
  std::uint32_t nextBias_ = kOneEpoch;
  std::atomic<std::uint32_t> wakeups_{0};
  std::atomic<std::uint32_t> drainWakeups_{0};
  // Written only by the writer that holds the lock; a reader that reads it
  // while holding the lock shared always sees false.
  std::atomic<bool> writerOwned_{false};
#ifndef NDEBUG
  // The writer's thread, while writerOwned_ is true.
  std::atomic<const char*> writerThread_{nullptr};
#endif
};

ScalableLock* Lock(unsigned char* storage) { return std::launder(reinterpret_cast<ScalableLock*>(storage)); }

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(ScalableLock) <= sizeof(storage_), "lock storage too small");
  static_assert(alignof(ScalableLock) <= CommonDef::internal::kCacheLineBytes, "lock storage misaligned");
  new (storage_) ScalableLock;
}

ReadWriteMutex::~ReadWriteMutex() { Lock(storage_)->~ScalableLock(); }

bool ReadWriteMutex::LockRead() { return Lock(storage_)->LockRead(); }

bool ReadWriteMutex::LockWrite() {
  Lock(storage_)->LockWrite();
  return true;
}

void ReadWriteMutex::Unlock() { Lock(storage_)->Unlock(); }

}  // namespace ThreadLib
