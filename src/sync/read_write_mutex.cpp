// The lock behind ReadWriteMutex; read_write_mutex.h states its contract.
//
// Parts
// - The state word (state_): flag bits and, from kOneReader up, the number
//   of readers whose holds it counts.
// - The read bias (bias_) and the process-wide reader slots of
//   reader_slots.h: while the bias is on, a reader records its hold in an
//   entry of its own slot and touches no shared line.
// - A parking word (wakeups_) on which blocked readers and writers sleep,
//   and one of a small table of monitors shared by all locks, on which a
//   writer sleeps until the readers have left.
//
// The state word's flags
// - kWriter: a writer holds the lock or waits for the readers to leave;
//   set by a writer's CAS, cleared by its release. New readers back out.
// - kSleepers: a thread sleeps on wakeups_; whoever clears kWriter or a
//   hunger flag clears kSleepers with it and wakes them all.
// - kDrainSleeper: the writer sleeps on the monitor until the readers have
//   left, so a leaving reader must wake it.
// - kReadersWaiting: a reader found kWriter set; the writer turns the bias
//   on as it leaves, so that the readers it held up enter through their
//   slots instead of all meeting in the state word. (A writer that no reader
//   waited for leaves the bias off: the next writer has nothing to revoke.)
// - kReaderHungry, kWriterHungry: a reader, or a writer, has waited
//   kPatience; see Waiting.
//
// Readers
// A reader that finds the bias on stores the lock's address in a free entry
// of its slot, then reads the bias and the state word again; it enters if
// the bias is unchanged and kWriter is clear, else takes the entry back.
// Otherwise it counts itself in the state word and enters if kWriter was
// clear; the first such reader turns the bias on again. A reader that holds
// more mutexes than its slot has entries, or has no slot, always counts.
//
// Writers
// A writer sets kWriter (so new readers back out), waits until no counted
// reader is left, then, if the bias is on, ends the bias with an exchange
// and waits until no slot entry holds the lock.
//
// The bias word's epochs
// The bias word is 0 while the bias is off; otherwise it holds an epoch,
// which changes whenever the word does, and a barrier kind for the epoch's
// readers:
// - fenced: a reader fences between storing its entry and reading the bias
//   again (as between clearing it and reading the state word), and the
//   writer that ends the epoch fences too. Holds cost a fence each way but
//   the writer's revocation is cheap, so a bias turned on after a write
//   starts fenced.
// - process-wide: readers need only a compiler barrier and the writer that
//   ends the epoch issues memory_barrier.h's heavy barrier, which costs a
//   system call that interrupts every running thread. A reader of a fenced
//   epoch moves the lock to a process-wide epoch once no write has come for
//   kBiasPause times as long as the last heavy barrier and scan took, which
//   bounds the writers' share of time spent on them while writes are
//   frequent. (Only where the platform has the heavy barrier.)
// A reader enters only if it reads the same bias word before and after
// storing its entry, so it has used the barrier kind of the epoch that any
// writer who ends it pairs with. Entries stored in a stale epoch fail that
// check and are cleared.
//
// Handshakes
// - Slot: a store-load pair on each side. The reader stores its entry, then
//   reads the bias; the writer clears the bias, then reads the entries. The
//   epoch's barrier kind orders each side, so either the reader sees the
//   bias changed and takes its entry back, or the writer sees the entry and
//   waits for it. A leaving reader and a sleeping writer meet in the same way
//   over the entry and kDrainSleeper; a writer about to sleep always issues
//   the heavy barrier, which pairs with readers of either kind.
// - State word: a counted reader and a writer meet in the one word's order
//   of modifications, so every such handshake is an ordinary
//   read-modify-write.
// - Bias on and off: the bias is turned on only by a reader that holds the
//   lock through the state word, or by a writer before it clears kWriter,
//   and looked at by a writer only after it has set kWriter and every
//   counted reader has left, so a writer cannot miss a bias turned on while
//   it waited. A reader that enters through its slot after a writer turned
//   the bias on comes after that writer's last store to the protected data,
//   which the bias word's release and acquire order. A reader that changes
//   the barrier kind holds the lock in its slot, and the writer clears the
//   bias with an exchange, so it learns the kind it ends.
// tests/model/read_write_mutex.pml checks these handshakes.
//
// Waiting
// Nothing is handed to a waiting thread: a release only clears kWriter and
// wakes the sleepers, and whoever runs first takes the lock, so a thread
// that is not running never holds up one that is. A blocked thread spins
// briefly, then yields the processor for a while (a preempted holder may
// need it), then sleeps on wakeups_ after setting kSleepers and trying once
// more; the release that follows its kSleepers in the state word's order
// wakes it. The sleep is bounded by kPatience.
// Fairness comes from hunger. A writer that has waited kPatience sets
// kWriterHungry, and no other writer takes the lock until it has (readers
// are held back by its kWriter once it has it, so it waits only for the
// readers inside). A reader that has waited kPatience sets kReaderHungry,
// and no writer sets kWriter until that reader has entered and cleared it;
// since kWriterHungry never holds readers back, the two never wait for each
// other.
#include "sync/read_write_mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>

#include "platform/lock_constants.h"
#include "platform/memory_barrier.h"
#include "platform/monitor.h"
#include "platform/must.h"
#include "platform/thread_hooks.h"
#include "platform/thread_parking.h"
#include "sync/reader_slots.h"
#include "sync/scoped_lock.h"

namespace ThreadLib {
namespace {

using CommonDef::internal::CpuPause;
using CommonDef::internal::CpuTicks;
using CommonDef::internal::HeavyBarrier;
using CommonDef::internal::LightBarrier;
using CommonDef::internal::Monitor;
using CommonDef::internal::ReaderSlot;
using CommonDef::internal::ReaderSlotAt;
using CommonDef::internal::ReaderSlotBound;
using CommonDef::internal::ReaderSlotOfThisThread;
// Holds a Monitor for the guard's scope.
using MonitorLock = ScopedLock<Monitor, &Monitor::Lock>;

constexpr std::uint32_t kWriter = 1;
constexpr std::uint32_t kSleepers = 2;
constexpr std::uint32_t kDrainSleeper = 4;
constexpr std::uint32_t kReadersWaiting = 8;
constexpr std::uint32_t kReaderHungry = 16;
constexpr std::uint32_t kWriterHungry = 32;
constexpr std::uint32_t kOneReader = 64;

using Clock = std::chrono::steady_clock;
using CommonDef::internal::kPatience;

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

// Stores value in a slot entry and orders the store before the caller's
// next sequentially consistent load: in a fenced epoch with a sequentially
// consistent exchange (one locked instruction on x86, cheaper than a fence
// on some processors), in a process-wide one with the light barrier.
[[gnu::always_inline]] inline void StoreEntry(std::atomic<std::uintptr_t>& entry, std::uintptr_t value, bool fenced) {
  if (fenced) {
    entry.exchange(value, std::memory_order_seq_cst);
  } else {
    entry.store(value, std::memory_order_release);
    CommonDef::internal::LightBarrier();
  }
}

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;
constexpr std::memory_order kAcquire = std::memory_order_acquire;
constexpr std::memory_order kRelease = std::memory_order_release;

// The slow paths' monitors, shared by all locks by address. Built in static
// storage on first use, so that constructing a lock allocates nothing and
// cannot throw; never destroyed, since threads may still lock during process
// exit.
Monitor& MonitorFor(const void* lock) {
  constexpr unsigned kMonitorBits = 6;
  constexpr unsigned kMonitorCount = 1u << kMonitorBits;
  static Monitor* const monitors = [] {
    alignas(Monitor) static unsigned char storage[kMonitorCount * sizeof(Monitor)];
    auto* const table = reinterpret_cast<Monitor*>(storage);
    for (unsigned index = 0; index < kMonitorCount; ++index) new (&table[index]) Monitor;
    return table;
  }();
  const auto line = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lock) >> 6);
  return monitors[(line * 0x9E3779B1u) >> (32 - kMonitorBits)];
}

// Every wait first spins briefly (a hand-over between running threads costs
// far less than a sleep and a wake-up), then yields the processor for a
// while: when threads outnumber cores the thread it waits for may be waiting
// for a processor, and a spinning waiter would only keep it off. Yielding
// costs little where nobody else is ready to run. Only then does the caller
// sleep.
template <typename Condition>
bool SpinUntil(Condition done) {
  for (int spin = 0; spin < CommonDef::internal::kSpinPauses; ++spin) {
    if (done()) return true;
    CpuPause();
  }
  for (int yield = 0; yield < CommonDef::internal::kSpinYields; ++yield) {
    if (done()) return true;
    CommonDef::internal::YieldThread();
  }
  return done();
}

// A slot entry holds the lock's address, with kFencedHold set if the hold
// was taken in a fenced epoch.
constexpr std::uintptr_t kFencedHold = 1;

std::uintptr_t Address(const void* lock) { return reinterpret_cast<std::uintptr_t>(lock); }

// The scans of a slot are unrolled: a hold usually finds its entry among
// the first few, and a loop's counting would cost as much as the tests.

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

class ScalableLock {
 public:
  ScalableLock() : monitor_(MonitorFor(this)) {
    CommonDef::internal::PrepareParking();
    CommonDef::internal::UsesProcessWideBarrier();
  }

  // The common shared hold and its release call nothing on their way
  // through and so need no stack frame: the bias is on in a process-wide
  // epoch and the thread has a slot with a free entry, and the release finds
  // its entry. Every other case goes to an out-of-line path as a tail call.
  [[gnu::always_inline]] bool LockRead() {
    const std::uint32_t bias = bias_.load(kAcquire);
    ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
    if ((bias & kProcessWideEpoch) != 0 && slot != nullptr && TryEnterThroughSlot(*slot, bias)) return true;
    return LockReadSlowly();
  }

  void LockWrite() {
    if (!TryLockWriteFast(false)) LockWriteContended();
    WaitForReadersToLeave();
    writerOwned_.store(true, kRelaxed);
  }

  [[gnu::always_inline]] void Unlock() {
    // A thread without a slot took no hold through one.
    ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
    if (!writerOwned_.load(kRelaxed) && slot != nullptr) {
      const int entry = EntryHolding(*slot, this);
      if (entry >= 0) {
        LeaveEntry(*slot, entry);
        return;
      }
    }
    UnlockWriteOrCounted();
  }

 private:
  [[gnu::noinline]] bool LockReadSlowly() {
    if (!TryEnter()) LockReadContended();
    return true;
  }

  [[gnu::noinline]] void UnlockWriteOrCounted() {
    if (writerOwned_.load(kRelaxed)) {
      UnlockWrite();
      return;
    }
    // A reader's own counted hold keeps the count above zero.
    COMMONDEF_MUST(state_.load(kRelaxed) >= kOneReader, "ReadWriteMutex::Unlock without a hold");
    LeaveCounted();
  }

  [[gnu::always_inline]] bool TryEnter() {
    const std::uint32_t bias = bias_.load(kAcquire);
    return (bias != 0 && TryEnterThroughSlot(*ReaderSlotOfThisThread(), bias)) || TryEnterCounted();
  }

  [[gnu::noinline]] void LockReadContended() {
    bool hungry = false;
    WaitUntil([&] { return (state_.load(kRelaxed) & kWriter) == 0 && TryEnter(); },
              [&] { hungry = hungry || Claim(kReaderHungry); });
    if (hungry) EndReaderHunger();
  }

  [[gnu::noinline]] void LockWriteContended() {
    bool hungry = false;
    WaitUntil([&] { return TryLockWriteFast(hungry); }, [&] { hungry = hungry || Claim(kWriterHungry); });
  }

  // Spins, then sleeps, until attempt() succeeds; once the caller has
  // waited kPatience, claimHunger() lets it claim the right to go next. The
  // release that follows the caller's kSleepers in the state word's order
  // changes wakeups_ and wakes it; a sleep that nobody ends lasts kPatience.
  template <typename Attempt, typename ClaimHunger>
  void WaitUntil(Attempt attempt, ClaimHunger claimHunger) {
    const Clock::time_point since = Clock::now();
    for (;;) {
      if (SpinUntil(attempt)) return;
      if (Clock::now() - since >= kPatience) claimHunger();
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
    if (!CommonDef::internal::gProcessWideBarrierActive.load(kRelaxed)) return;
    if (++tFencedHolds % kHoldsPerClockRead != 0 || CpuTicks() < processWideAllowedAt_) return;
    bias_.compare_exchange_strong(bias, NextEpoch(bias, true), kRelease, kRelaxed);
  }

  bool TryEnterCounted() {
    const std::uint32_t before = state_.fetch_add(kOneReader, kAcquire);
    if ((before & kWriter) == 0) {
      TurnBiasOn();
      return true;
    }
    LeaveCounted();
    if ((before & kReadersWaiting) == 0) state_.fetch_or(kReadersWaiting, kRelaxed);
    return false;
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

  [[gnu::noinline]] void WakeDrainingWriter() {
    MonitorLock guard(monitor_);
    monitor_.NotifyAll();
  }

  // Sets kWriter while counted readers may still hold the lock: they keep
  // their holds, new ones back out, and the writer waits for the rest.
  bool TryLockWriteFast(bool hungry) {
    const std::uint32_t blockers = kWriter | kReaderHungry | (hungry ? 0 : kWriterHungry);
    std::uint32_t state = state_.load(kRelaxed);
    while ((state & blockers) == 0) {
      const std::uint32_t taken = (state | kWriter) & ~(hungry ? kWriterHungry : 0);
      if (state_.compare_exchange_weak(state, taken, kAcquire, kRelaxed)) return true;
    }
    return false;
  }

  void UnlockWrite() {
    writerOwned_.store(false, kRelaxed);
    std::uint32_t state = state_.load(kRelaxed);
    if ((state & kReadersWaiting) != 0) bias_.store(nextBias_, kRelease);
    while (!state_.compare_exchange_weak(state, state & ~(kWriter | kReadersWaiting | kSleepers), kRelease, kRelaxed)) {
    }
    if ((state & kSleepers) != 0) WakeSleepers();
  }

  // Called with kWriter set by this writer.
  void WaitForReadersToLeave() {
    WaitUntilDrained([&] { return state_.load(kAcquire) < kOneReader; });
    if (bias_.load(kRelaxed) == 0) return;
    const std::uint32_t ended = bias_.exchange(0, kSeqCst);
    nextBias_ = NextEpoch(ended, false);
    if ((ended & kProcessWideEpoch) == 0) {
      WaitUntilDrained([&] { return !AnySlotHoldsThis(); });
      if (CommonDef::internal::gProcessWideBarrierActive.load(kRelaxed)) {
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
    MonitorLock guard(monitor_);
    state_.fetch_or(kDrainSleeper, kSeqCst);
    HeavyBarrier();
    while (!drained()) monitor_.Wait();
    state_.fetch_and(~kDrainSleeper, kRelaxed);
  }

  bool AnySlotHoldsThis() const {
    const unsigned bound = ReaderSlotBound();
    for (unsigned index = 0; index < bound; ++index) {
      for (const std::atomic<std::uintptr_t>& entry : ReaderSlotAt(index).entries) {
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
  Monitor& monitor_;
  // Written by a writer that holds the lock; read by readers that hold it.
  std::uint32_t nextBias_ = kOneEpoch;
  std::atomic<std::uint32_t> wakeups_{0};
  // Written only by the writer that holds the lock; a reader that reads it
  // while holding the lock shared always sees false.
  std::atomic<bool> writerOwned_{false};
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
