// File: read_write_mutex.h
//
// ThreadLib::ReadWriteMutex, the library's shared/exclusive mutex, and its
// scoped guards ReadLock and WriteLock. Internal to CommonDef; never exported
// (thread_mutex.h says why ThreadLib holds only the locks and their guards).
//
// LockRead() returns once the caller holds the mutex shared (other readers may
// hold it too; writers are excluded); LockWrite() returns once the caller holds
// it alone. Unlock() releases the caller's hold, whichever kind it is, and must
// run on the thread that took the hold. Both lock calls always return true.
// There is no recursion (a thread must not lock a mutex it already holds, in
// either mode) and no upgrade from shared to exclusive. A thread may hold
// several different mutexes shared at once. A failure of the platform
// primitive aborts the process. All members may be called from any thread;
// the mutex must not be destroyed while any thread holds it or waits for it.
//
// Cost: once readers meet in a mutex, a shared hold writes only the calling
// thread's own reader slot (reader_slots.h), with plain stores while writes
// are rare and one locked instruction each way while they are frequent. A
// mutex that one thread uses alone, the first holds after a write, and a
// thread that has no slot or holds more mutexes shared at once than its slot
// has entries (8 on 64-bit targets, 16 on 32-bit ones) count their holds in
// the mutex: one read-modify-write of a shared word each way. An uncontended
// exclusive hold is one compare-exchange each way. These common paths are
// inline below.
//
// Fairness and waiting:
// - A writer is not starved by readers: once it has announced itself, new
//   readers wait, and it waits only for the shared holds taken before that.
// - Nothing is handed over to a waiting thread: a release lets every waiter
//   try again, and the first that runs takes the mutex, so a waiter that
//   the scheduler has preempted holds up nobody. A reader that has waited
//   about a millisecond enters before any further writer, and a writer that
//   has, before any other writer, so nobody is starved.
// - Waits spin briefly, yield the processor for a while, then sleep on a
//   word of the mutex (thread_parking.h).
// - Debug builds abort with a message on an Unlock() that finds no hold to
//   release, or that would release another thread's exclusive hold, rather
//   than corrupt the mutex.
//
// Memory: 48 bytes per mutex, and one process-wide table of reader slots that
// all mutexes share. The design is told in read_write_mutex.cpp, in parts
// beside the code each explains.
#ifndef COMMONDEF_SYNC_READ_WRITE_MUTEX_H
#define COMMONDEF_SYNC_READ_WRITE_MUTEX_H

#include <atomic>
#include <cstdint>
#ifdef COMMONDEF_STD_LOCKS
#  include <shared_mutex>
#endif

#include "platform/memory_barrier.h"
#include "platform/must.h"
#include "platform/thread_annotations.h"
#include "platform/thread_hooks.h"
#include "sync/reader_slots.h"
#include "sync/scoped_lock.h"

namespace ThreadLib {

class CAPABILITY("mutex") ReadWriteMutex {
 public:
  ReadWriteMutex();
  ~ReadWriteMutex() = default;

  ReadWriteMutex(const ReadWriteMutex&) = delete;
  ReadWriteMutex& operator=(const ReadWriteMutex&) = delete;

  bool LockRead() ACQUIRE_SHARED();
  bool LockWrite() ACQUIRE();
  void Unlock() RELEASE_GENERIC();

 private:
#ifdef COMMONDEF_STD_LOCKS
  // In the benchmarks' reference build of the library (bench/std_locks) the
  // mutex is a std::shared_mutex, which this mutex is measured against. That
  // type releases shared and exclusive holds through different calls, so the
  // mutex remembers whether its current hold is exclusive.
  std::shared_mutex reference_;
  std::atomic<bool> referenceWriterOwned_{false};
#else
  // The state word (state_): flag bits and, from kOneReader up, the number of
  // readers whose holds the lock counts itself. A counted reader and a
  // writer meet only in this word's order of modifications, so each of their
  // handshakes is an ordinary read-modify-write.

  // A writer holds the lock, or waits for the readers inside to leave. Set by
  // a writer's compare-exchange, cleared by its release; new readers back out.
  static constexpr std::uint32_t kWriter = 1;
  // Threads sleep on wakeups_. Whoever clears kWriter or kReaderHungry clears
  // this bit in the same step and wakes them all.
  static constexpr std::uint32_t kSleepers = 2;
  // The writer sleeps on drainWakeups_ until the readers have left: a leaving
  // reader that sees the bit changes that word and wakes the writer.
  static constexpr std::uint32_t kDrainSleeper = 4;
  // A reader found kWriter set. The writer turns the read bias on as it
  // leaves, so that the readers it held up enter through their slots instead
  // of all meeting in this word.
  static constexpr std::uint32_t kReadersWaiting = 8;
  // A reader has waited kPatience: no writer sets kWriter until that reader
  // has entered and cleared the bit. It never holds readers back, so the two
  // kinds of hunger never wait for each other.
  static constexpr std::uint32_t kReaderHungry = 16;
  // A writer has waited kPatience: no other writer sets kWriter before it
  // has. Once it holds kWriter it waits only for the readers already inside.
  static constexpr std::uint32_t kWriterHungry = 32;
  // One counted reader.
  static constexpr std::uint32_t kOneReader = 64;

  // The bias word (bias_) is 0 while the read bias is off; otherwise an
  // epoch, counted in kOneEpoch steps, and the epoch's barrier kind: fenced,
  // or kProcessWideEpoch (read_write_mutex.cpp tells both).
  static constexpr std::uint32_t kProcessWideEpoch = 1;
  static constexpr std::uint32_t kOneEpoch = 2;
  // The bias word of the epoch after the one in bias.
  static std::uint32_t NextEpoch(std::uint32_t bias, bool processWide);

  // A slot entry holds the lock's address, with kFencedHold set if the hold
  // was taken in a fenced epoch, so that its release uses the same barrier.
  static constexpr std::uintptr_t kFencedHold = 1;

  std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(this); }

  // Stores value in an entry and orders the store before the caller's next
  // sequentially consistent load: in a fenced epoch with a sequentially
  // consistent exchange (one locked instruction on x86, cheaper than a fence
  // on some processors), in a process-wide one with the light barrier.
  static void StoreEntry(std::atomic<std::uintptr_t>& entry, std::uintptr_t value, bool fenced) {
    if (fenced) {
      entry.exchange(value, std::memory_order_seq_cst);
    } else {
      entry.store(value, std::memory_order_release);
      CommonDef::internal::LightBarrier();
    }
  }

  // The scans of a slot are unrolled: a hold usually finds its entry among
  // the first few, and a loop's counting would cost as much as the tests.

  // The entry of the calling thread's slot that holds this lock, or -1.
  int EntryHolding(const CommonDef::internal::ReaderSlot& slot) const {
#  pragma GCC unroll 16
    for (unsigned index = 0; index < CommonDef::internal::ReaderSlot::kEntries; ++index) {
      if ((slot.entries[index].load(std::memory_order_relaxed) & ~kFencedHold) == Address()) {
        return static_cast<int>(index);
      }
    }
    return -1;
  }

  // A free entry of the calling thread's slot, or -1.
  static int FreeEntry(const CommonDef::internal::ReaderSlot& slot) {
#  pragma GCC unroll 16
    for (unsigned index = 0; index < CommonDef::internal::ReaderSlot::kEntries; ++index) {
      if (slot.entries[index].load(std::memory_order_relaxed) == 0) return static_cast<int>(index);
    }
    return -1;
  }

  bool TryEnterThroughSlot(CommonDef::internal::ReaderSlot& slot, std::uint32_t bias) {
    const int entry = FreeEntry(slot);
    if (entry < 0) return false;
    const bool fenced = (bias & kProcessWideEpoch) == 0;
    StoreEntry(slot.entries[entry], fenced ? Address() | kFencedHold : Address(), fenced);
    // A writer that has set kWriter turns new readers away at once, also
    // while it still waits for counted readers before it ends the bias.
    if (bias_.load(std::memory_order_seq_cst) != bias || (state_.load(std::memory_order_relaxed) & kWriter) != 0) {
      LeaveEntry(slot, entry);
      return false;
    }
    if (fenced && CommonDef::internal::gProcessWideBarrierActive.load(std::memory_order_relaxed)) {
      MoveToProcessWideEpochWhenDue(bias);
    }
    return true;
  }

  void LeaveEntry(CommonDef::internal::ReaderSlot& slot, int entry) {
    const bool fenced = (slot.entries[entry].load(std::memory_order_relaxed) & kFencedHold) != 0;
    StoreEntry(slot.entries[entry], 0, fenced);
    if ((state_.load(std::memory_order_seq_cst) & kDrainSleeper) != 0) WakeDrainingWriter();
  }

  bool TryEnterCounted() {
    const std::uint32_t before = state_.fetch_add(kOneReader, std::memory_order_acquire);
    if ((before & kWriter) == 0) {
      if (before >= kOneReader) TurnBiasOn();
      return true;
    }
    BackOutCounted(before);
    return false;
  }

  void LeaveCounted() {
    if ((state_.fetch_sub(kOneReader, std::memory_order_release) & kDrainSleeper) != 0) WakeDrainingWriter();
  }

  // Called once the readers have left.
  void BecomeOwner() {
    writerOwned_.store(true, std::memory_order_relaxed);
#  ifndef NDEBUG
    writerThread_.store(CommonDef::internal::ThisThreadMark(), std::memory_order_relaxed);
#  endif
  }

  void UnlockWrite() {
    COMMONDEF_MUST(writerThread_.load(std::memory_order_relaxed) == CommonDef::internal::ThisThreadMark(),
                   "ReadWriteMutex::Unlock without a hold");
    writerOwned_.store(false, std::memory_order_relaxed);
    std::uint32_t state = kWriter;
    if (!state_.compare_exchange_strong(state, 0, std::memory_order_release, std::memory_order_relaxed)) {
      UnlockWriteSlowly(state);
    }
  }

  // The slow paths (read_write_mutex.cpp).
  bool LockReadSlowly();
  void LockReadContended();
  bool TryEnter();
  void BackOutCounted(std::uint32_t before);
  void TurnBiasOn();
  void MoveToProcessWideEpochWhenDue(std::uint32_t bias);
  bool LockWriteSlowly(bool holdsWriter);
  bool TryLockWriteFast(bool hungry);
  void UnlockWriteSlowly(std::uint32_t state);
  template <typename Attempt, typename ClaimHunger>
  void WaitUntil(Attempt attempt, ClaimHunger claimHunger);
  bool Claim(std::uint32_t hunger);
  void EndReaderHunger();
  void WakeSleepers();
  void WaitForReadersToLeave();
  template <typename Condition>
  void WaitUntilDrained(Condition drained);
  void WakeDrainingWriter();
  bool AnySlotHoldsThis() const;

  // Ordered so that the lock takes 48 bytes on 32- and 64-bit targets.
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
  // The writer's thread (ThisThreadMark) while writerOwned_ is true; written
  // in debug builds only.
  std::atomic<const void*> writerThread_{nullptr};
#endif  // COMMONDEF_STD_LOCKS
};

#ifndef COMMONDEF_STD_LOCKS
// While the bias is on in a process-wide epoch, a shared hold stores the
// lock in a free entry of the thread's slot and reads the lock's state
// again; while it is off, the hold is one fetch_add. Every other case goes
// out of line.
inline bool ReadWriteMutex::LockRead() {
  const std::uint32_t bias = bias_.load(std::memory_order_acquire);
  if (bias == 0) {
    if (!TryEnterCounted()) LockReadContended();
    return true;
  }
  CommonDef::internal::ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
  if ((bias & kProcessWideEpoch) != 0 && slot != nullptr && TryEnterThroughSlot(*slot, bias)) return true;
  return LockReadSlowly();
}

// The state word goes from 0 to kWriter; with the bias off there is no
// reader to wait for.
inline bool ReadWriteMutex::LockWrite() {
  std::uint32_t idle = 0;
  if (!state_.compare_exchange_strong(idle, kWriter, std::memory_order_acquire, std::memory_order_relaxed) ||
      bias_.load(std::memory_order_relaxed) != 0) {
    return LockWriteSlowly(idle == 0);
  }
  BecomeOwner();
  return true;
}

inline void ReadWriteMutex::Unlock() {
  if (writerOwned_.load(std::memory_order_relaxed)) {
    UnlockWrite();
    return;
  }
  // A thread that holds the lock in its slot has kept the bias on, or the
  // writer that ended it waiting with kWriter set, since it entered; a
  // thread without a slot took no hold through one.
  if (bias_.load(std::memory_order_acquire) != 0 || (state_.load(std::memory_order_relaxed) & kWriter) != 0) {
    CommonDef::internal::ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
    const int entry = slot != nullptr ? EntryHolding(*slot) : -1;
    if (entry >= 0) {
      LeaveEntry(*slot, entry);
      return;
    }
  }
  // A reader's own counted hold keeps the count above zero.
  COMMONDEF_MUST(state_.load(std::memory_order_relaxed) >= kOneReader, "ReadWriteMutex::Unlock without a hold");
  LeaveCounted();
}
#endif  // COMMONDEF_STD_LOCKS

// Hold a ReadWriteMutex shared, or alone, for the guard's scope.
using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_READ_WRITE_MUTEX_H
