// The lock behind ReadWriteMutex; read_write_mutex.h states its contract.
// It combines a plain reader-writer lock, the state word below, with the
// process-wide reader slots of reader_slots.h, in the manner of biased
// reader-writer locks: while the lock's read bias is on, a reader records
// its hold in an entry of its own slot and touches no shared line; a writer
// turns the bias off and then looks for its lock's address in every slot.
// Readers that find the bias off, or that have no free entry, count their
// holds in the state word; the first of them turns the bias on again. A
// reader that finds a writer sets kReadersWaiting before it waits, and that
// writer turns the bias on again as it leaves, so that the readers it held
// up enter through their slots instead of all meeting in the state word.
// (A writer that no reader waited for leaves the bias off: the next writer
// then has nothing to revoke.)
//
// The bias word (bias_) is 0 while the bias is off; otherwise it holds an
// epoch, which changes whenever the word does, and a barrier kind for the
// epoch's readers:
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
// writer who ends it pairs with. Entries a reader stores in a stale epoch
// fail that check and are cleared.
//
// The state word (state_) carries four flag bits and, above them, the
// number of readers whose holds it counts. kWriter: a writer holds the lock
// or waits for the readers to leave; set by a writer's CAS on the fast path
// (when neither kWriter nor kWaiters is set) or under the monitor, cleared by
// the writer's release. kWaiters: the
// monitor has work (queued writers or queued readers); changed only under
// the monitor, it makes fast-path lock and release attempts fail so that
// they come to the monitor. kDrainSleeper: the writer sleeps on the monitor
// until the readers have left, so a leaving reader must wake it.
// kReadersWaiting: a reader found kWriter set; cleared by the writer's
// release. A reader counted in the state word and a writer meet in the one
// word's order of modifications, so every such handshake is an ordinary
// read-modify-write.
//
// The slot handshake is a store-load pair on each side: the reader stores
// the lock's address in a free entry of its slot, then reads the bias; the
// writer clears the bias, then reads the entries. The epoch's barrier kind
// orders each side, so either the reader sees the bias changed and takes its
// entry back, or the writer sees the entry and waits for it. A leaving
// reader and a sleeping writer meet in the same way over the entry and
// kDrainSleeper; a writer about to sleep always issues the heavy barrier,
// which pairs with readers of either kind. tests/model/read_write_mutex.pml
// checks these handshakes.
//
// The bias is turned on only by a reader that holds the lock through the
// state word, or by a writer before it clears kWriter, and looked at by a
// writer only after it has set kWriter and every counted reader has left;
// so a writer cannot miss a bias that was turned on while it waited. A
// reader that enters through its slot after a writer turned the bias on
// comes after that writer's last store to the protected data, which the
// bias word's release and acquire order.
// A reader that changes the barrier kind holds the lock in its slot, and
// the writer clears the bias with an exchange, so it learns the kind it
// ends.
//
// A writer that finds the lock taken or contended queues on the slow path:
// one of a small table of monitors (platform/monitor.h) shared by
// all locks. Writers take tickets and enter in ticket order; readers that
// find a writer queue for the next batch, which the next writer release
// admits by counting their holds in the state word before it clears kWriter.
#include "sync/read_write_mutex.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/memory_barrier.h"
#include "platform/monitor.h"
#include "platform/thread_hooks.h"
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
constexpr std::uint32_t kWaiters = 2;
constexpr std::uint32_t kDrainSleeper = 4;
constexpr std::uint32_t kReadersWaiting = 8;
constexpr std::uint32_t kOneReader = 16;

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
constexpr std::memory_order kAcqRel = std::memory_order_acq_rel;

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

// Every wait first spins for a while (a hand-over between running threads
// costs far less than a sleep and a wake-up), then yields the processor a
// few times, so that on a machine with few cores the thread it waits for can
// run; only then does the caller sleep on the monitor.
template <typename Condition>
bool SpinUntil(Condition done) {
  constexpr int kPauses = 2000;
  constexpr int kYields = 8;
  for (int spin = 0; spin < kPauses; ++spin) {
    if (done()) return true;
    CpuPause();
  }
  for (int yield = 0; yield < kYields; ++yield) {
    if (done()) return true;
    CommonDef::internal::YieldThread();
  }
  return done();
}

// A slot entry holds the lock's address, with kFencedHold set if the hold
// was taken in a fenced epoch.
constexpr std::uintptr_t kFencedHold = 1;

std::uintptr_t Address(const void* lock) { return reinterpret_cast<std::uintptr_t>(lock); }

// The entry of the calling thread's slot that holds lock, or -1.
int EntryHolding(const ReaderSlot& slot, const void* lock) {
  for (unsigned index = 0; index < ReaderSlot::kEntries; ++index) {
    if ((slot.entries[index].load(kRelaxed) & ~kFencedHold) == Address(lock)) return static_cast<int>(index);
  }
  return -1;
}

// A free entry of the calling thread's slot, or -1.
int FreeEntry(const ReaderSlot& slot) {
  for (unsigned index = 0; index < ReaderSlot::kEntries; ++index) {
    if (slot.entries[index].load(kRelaxed) == 0) return static_cast<int>(index);
  }
  return -1;
}

class ScalableLock {
 public:
  ScalableLock() : monitor_(MonitorFor(this)) { CommonDef::internal::UsesProcessWideBarrier(); }

  void LockRead() {
    if (!TryEnter()) LockReadContended();
  }

  void LockWrite() {
    if (!TryLockWriteFast() && !SpinUntil([&] { return NoWriterNorWaiters() && TryLockWriteFast(); })) {
      LockWriteSlow();
    }
    WaitForReadersToLeave();
    writerOwned_.store(true, kRelaxed);
  }

  void Unlock() {
    if (writerOwned_.load(kRelaxed)) {
      UnlockWrite();
      return;
    }
    ReaderSlot& slot = *ReaderSlotOfThisThread();
    const int entry = EntryHolding(slot, this);
    if (entry >= 0) {
      LeaveEntry(slot, entry);
    } else {
      LeaveCounted();
    }
  }

 private:
  // Inlined (with TryEnterThroughSlot) into LockRead's fast path, where a
  // call would cost as much as the hold.
  [[gnu::always_inline]] bool TryEnter() {
    const std::uint32_t bias = bias_.load(kAcquire);
    return (bias != 0 && TryEnterThroughSlot(*ReaderSlotOfThisThread(), bias)) || TryEnterCounted();
  }

  // Out of line, so that the fast path stays small.
  [[gnu::noinline]] void LockReadContended() {
    if (SpinUntil([&] { return NoWriterNorWaiters() && TryEnter(); })) return;
    LockReadSlow();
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
    if ((before & (kWriter | kWaiters)) == 0) {
      TurnBiasOn();
      return true;
    }
    LeaveCounted();
    if ((before & (kWriter | kReadersWaiting)) == kWriter) state_.fetch_or(kReadersWaiting, kRelaxed);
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

  void WakeDrainingWriter() {
    MonitorLock guard(monitor_);
    monitor_.NotifyAll(Monitor::kDrain);
  }

  bool NoWriterNorWaiters() const { return (state_.load(kRelaxed) & (kWriter | kWaiters)) == 0; }

  // Sets kWriter while counted readers may still hold the lock: they keep
  // their holds, new ones back out, and the writer waits for the rest.
  bool TryLockWriteFast() {
    std::uint32_t state = state_.load(kRelaxed);
    while ((state & (kWriter | kWaiters)) == 0) {
      if (state_.compare_exchange_weak(state, state | kWriter, kAcquire, kRelaxed)) return true;
    }
    return false;
  }

  // Readers that back out may have their counts in the word for a moment;
  // they stay. The bias is off here (WaitForReadersToLeave ended any epoch
  // and nobody turns it on while kWriter is set); readers that waited find
  // it on again.
  void UnlockWrite() {
    writerOwned_.store(false, kRelaxed);
    std::uint32_t state = state_.load(kRelaxed);
    if ((state & kReadersWaiting) != 0) bias_.store(nextBias_, kRelease);
    while ((state & kWaiters) == 0) {
      if (state_.compare_exchange_weak(state, state & ~(kWriter | kReadersWaiting), kRelease, kRelaxed)) return;
    }
    UnlockWriteSlow();
  }

  void LockReadSlow() {
    std::uint32_t batch = 0;
    {
      MonitorLock guard(monitor_);
      if (TryEnterWithoutQueuedWriters()) return;
      batch = readerBatch_.load(kRelaxed);
    }
    if (SpinUntil([&] { return readerBatch_.load(kAcquire) != batch; })) return;
    MonitorLock guard(monitor_);
    while (readerBatch_.load(kRelaxed) == batch) monitor_.Wait(Monitor::kReaders);
  }

  // Enters at once when no writer holds the lock or is queued; otherwise
  // queues the reader for the next batch, which the next writer release
  // admits by counting the hold in the state word.
  bool TryEnterWithoutQueuedWriters() REQUIRES(monitor_) {
    for (;;) {
      if (waitingWriters_ == 0) {
        const std::uint32_t before = state_.fetch_add(kOneReader, kAcquire);
        if ((before & kWriter) == 0) return true;
        if ((state_.fetch_sub(kOneReader, kRelease) & kDrainSleeper) != 0) monitor_.NotifyAll(Monitor::kDrain);
      }
      ++queuedReaders_;
      const std::uint32_t before = state_.fetch_or(kWaiters, kAcqRel);
      if ((before & kWriter) != 0 || waitingWriters_ != 0) return false;
      // The fast-path writer released before it could see kWaiters, so no
      // release will admit this reader: try again.
      --queuedReaders_;
      UpdateWaitersBit();
    }
  }

  // Returns with kWriter set by this writer; its turn comes after the writers
  // queued before it.
  void LockWriteSlow() {
    std::uint32_t ticket = 0;
    {
      MonitorLock guard(monitor_);
      ticket = nextWriterTicket_++;
      ++waitingWriters_;
      UpdateWaitersBit();
      if (TakeWriterTurn(ticket)) return;
    }
    SpinUntil([&] { return servedWriterTicket_.load(kRelaxed) == ticket && (state_.load(kRelaxed) & kWriter) == 0; });
    MonitorLock guard(monitor_);
    while (!TakeWriterTurn(ticket)) monitor_.Wait(Monitor::kWriters);
  }

  bool TakeWriterTurn(std::uint32_t ticket) REQUIRES(monitor_) {
    if (servedWriterTicket_.load(kRelaxed) != ticket || (state_.load(kRelaxed) & kWriter) != 0) return false;
    state_.fetch_or(kWriter, kAcquire);
    servedWriterTicket_.store(ticket + 1, kRelaxed);
    --waitingWriters_;
    UpdateWaitersBit();
    return true;
  }

  void UnlockWriteSlow() {
    MonitorLock guard(monitor_);
    if (queuedReaders_ != 0) AdmitQueuedReaders();
    state_.fetch_and(~(kWriter | kReadersWaiting), kRelease);
    UpdateWaitersBit();
    if (waitingWriters_ != 0) monitor_.NotifyAll(Monitor::kWriters);
  }

  // Counts every queued reader's hold in the state word before the writer
  // state is cleared, so that the next writer waits for them as for any
  // reader.
  void AdmitQueuedReaders() REQUIRES(monitor_) {
    state_.fetch_add(queuedReaders_ * kOneReader, kRelaxed);
    queuedReaders_ = 0;
    readerBatch_.store(readerBatch_.load(kRelaxed) + 1, kRelease);
    monitor_.NotifyAll(Monitor::kReaders);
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
    while (!drained()) monitor_.Wait(Monitor::kDrain);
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

  void UpdateWaitersBit() REQUIRES(monitor_) {
    if (waitingWriters_ != 0 || queuedReaders_ != 0) {
      state_.fetch_or(kWaiters, kAcqRel);
    } else {
      state_.fetch_and(~kWaiters, kAcqRel);
    }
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
  std::uint32_t waitingWriters_ GUARDED_BY(monitor_) = 0;
  std::uint32_t nextWriterTicket_ GUARDED_BY(monitor_) = 0;
  std::uint32_t queuedReaders_ GUARDED_BY(monitor_) = 0;
  // Written under monitor_; read without it by waiters that spin.
  std::atomic<std::uint32_t> servedWriterTicket_{0};
  std::atomic<std::uint32_t> readerBatch_{0};
  // Written only by the writer that holds the lock; a reader that reads it
  // while holding the lock shared always sees false.
  std::atomic<bool> writerOwned_{false};
};

ScalableLock* Lock(unsigned char* storage) { return std::launder(reinterpret_cast<ScalableLock*>(storage)); }

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(ScalableLock) <= sizeof(storage_), "lock storage too small");
  static_assert(alignof(ScalableLock) <= kCacheLineBytes, "lock storage misaligned");
  new (storage_) ScalableLock;
}

ReadWriteMutex::~ReadWriteMutex() { Lock(storage_)->~ScalableLock(); }

bool ReadWriteMutex::LockRead() {
  Lock(storage_)->LockRead();
  return true;
}

bool ReadWriteMutex::LockWrite() {
  Lock(storage_)->LockWrite();
  return true;
}

void ReadWriteMutex::Unlock() { Lock(storage_)->Unlock(); }

}  // namespace ThreadLib
