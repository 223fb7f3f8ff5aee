// File: read_write_mutex.h
//
// ThreadLib::ReadWriteMutex, the library's shared/exclusive mutex, and its
// guards ReadLock and WriteLock. Internal; never exported.
//
// LockRead() returns once the caller holds the mutex shared, LockWrite() once
// it holds it alone; both always return true. Unlock() releases the caller's
// hold of either kind, on the thread that took it. Not recursive, no upgrade;
// a thread may hold several mutexes shared at once. Any thread may call every
// member; the mutex must outlive its holders and waiters. A platform failure
// aborts; so does, in debug builds, an Unlock() without a hold or of another
// thread's exclusive hold.
//
// Cost: where the process-wide barrier is active (memory_barrier.h), a mutex
// is its first thread's (the home thread's) until a second thread takes it:
// the home thread's holds of either kind are a plain store each way, and the
// second thread ends that for good with one heavy barrier. Then, once readers
// meet in a mutex, a shared hold writes only its thread's reader slot
// (reader_slots.h): plain stores while writes are rare, one locked
// instruction each way while they are frequent. Otherwise (the first holds
// after a write, a thread without a free slot entry, one thread alone where
// there is no home thread) a shared hold is one read-modify-write of the
// state word each way, and so is an uncontended exclusive hold. These paths
// are inline below.
//
// Waiting: a writer that has announced itself waits only for the shared holds
// taken before it, and new readers wait for it. Nothing is handed over: a
// release lets every waiter retry, so a preempted waiter delays nobody. A
// reader that has waited about a millisecond enters before any further
// writer, and a writer that has, before any other writer. The thread that
// ends a home epoch waits for the home thread's exclusive hold, not for a
// shared one. Waits spin, then park on a word of the mutex.
//
// Memory: 48 bytes on 64-bit targets and 40 on 32-bit ones (release builds),
// plus the process-wide slot table. read_write_mutex.cpp tells the design in
// headed parts beside its code.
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
  // The benchmarks' reference build (bench/std_locks): a std::shared_mutex,
  // which releases the two kinds of hold through different calls.
  std::shared_mutex reference_;
  std::atomic<bool> referenceWriterOwned_{false};
#else
  // The state word (state_): flags, and from kOneReader up the number of
  // readers counted in the word. A counted reader and a writer meet only in
  // this word, so their handshakes are ordinary read-modify-writes.

  // A writer holds the mutex or waits for the readers inside; new readers
  // back out. Set by the writer's compare-exchange, cleared by its release.
  static constexpr std::uint32_t kWriter = 1;
  // Threads sleep on wakeups_; whoever clears kWriter or kReaderHungry clears
  // this bit in the same step and wakes them all.
  static constexpr std::uint32_t kSleepers = 2;
  // The writer sleeps on drainWakeups_; a leaving reader that sees the bit
  // changes that word and wakes it.
  static constexpr std::uint32_t kDrainSleeper = 4;
  // A reader found kWriter set; the writer turns the read bias on as it
  // leaves, so that the readers it held up enter through their slots.
  static constexpr std::uint32_t kReadersWaiting = 8;
  // A reader has waited kPatience: no writer sets kWriter until it has
  // entered and cleared the bit. It never holds readers back.
  static constexpr std::uint32_t kReaderHungry = 16;
  // A writer has waited kPatience: no other writer sets kWriter before it.
  static constexpr std::uint32_t kWriterHungry = 32;
  // The home thread held the mutex shared when its epoch ended: the next
  // writer waits for that hold to end (homeHold_) and clears the bit.
  static constexpr std::uint32_t kHomeReading = 64;
  static constexpr std::uint32_t kOneReader = 128;

  // The bias word (bias_): 0 while the read bias is off, else an epoch in
  // kOneEpoch steps with its barrier kind, fenced or kProcessWideEpoch.
  static constexpr std::uint32_t kProcessWideEpoch = 1;
  static constexpr std::uint32_t kOneEpoch = 2;
  // The home epoch, process-wide epoch 0, which NextEpoch never makes: only
  // the home thread (homeSlot_) holds the mutex, recording its hold in
  // homeHold_ alone. The first epoch of a mutex where the process-wide
  // barrier is active; whoever else takes the mutex ends it for good.
  static constexpr std::uint32_t kHomeEpoch = kProcessWideEpoch;
  static std::uint32_t NextEpoch(std::uint32_t bias, bool processWide);

  // homeHold_: written by the home thread only.
  static constexpr std::uint8_t kHomeShared = 1;
  static constexpr std::uint8_t kHomeExclusive = 2;

  // Set in a slot entry whose hold was taken in a fenced epoch, so that its
  // release uses the same barrier.
  static constexpr std::uintptr_t kFencedHold = 1;

  std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(this); }

  static std::uintptr_t ThisThreadSlotAddress() {
    return reinterpret_cast<std::uintptr_t>(CommonDef::internal::AssignedReaderSlot());
  }

  // The home thread's hold: its store, and its load of the bias word, are
  // ordered by a compiler barrier, paired with the heavy barrier of the
  // thread that ends the epoch (the home epoch needs the process-wide
  // barrier).
  bool TryLockAtHome(std::uint8_t kind) {
    if (homeSlot_.load(std::memory_order_relaxed) != ThisThreadSlotAddress() && !TakeHome()) return false;
    homeHold_.store(kind, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (bias_.load(std::memory_order_acquire) == kHomeEpoch) return true;
    LeaveHome();
    return false;
  }

  bool HoldsAtHome() const {
    return homeHold_.load(std::memory_order_relaxed) != 0 &&
           homeSlot_.load(std::memory_order_relaxed) == ThisThreadSlotAddress();
  }

  void LeaveHome() {
    homeHold_.store(0, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if ((state_.load(std::memory_order_seq_cst) & kDrainSleeper) != 0) WakeDrainingWriter();
  }

  // Stores value in an entry, ordered before the caller's next sequentially
  // consistent load: by a sequentially consistent exchange when fenced (one
  // locked instruction on x86, cheaper than a fence on some processors), by
  // the light barrier otherwise.
  static void StoreEntry(std::atomic<std::uintptr_t>& entry, std::uintptr_t value, bool fenced) {
    if (fenced) {
      entry.exchange(value, std::memory_order_seq_cst);
    } else {
      entry.store(value, std::memory_order_release);
      CommonDef::internal::LightBarrier();
    }
  }

  // The slot scans are unrolled: the entry is usually among the first few,
  // and a loop's counting would cost as much as the tests.
  int EntryHolding(const CommonDef::internal::ReaderSlot& slot) const {
#  pragma GCC unroll 16
    for (unsigned index = 0; index < CommonDef::internal::ReaderSlot::kEntries; ++index) {
      if ((slot.entries[index].load(std::memory_order_relaxed) & ~kFencedHold) == Address()) {
        return static_cast<int>(index);
      }
    }
    return -1;
  }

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
    // kWriter turns readers away at once, also while its writer still drains
    // counted readers before it ends the bias.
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
#  ifndef NDEBUG
    COMMONDEF_MUST(writerThread_.load(std::memory_order_relaxed) == CommonDef::internal::ThisThreadMark(),
                   "ReadWriteMutex::Unlock without a hold");
#  endif
    writerOwned_.store(false, std::memory_order_relaxed);
    ReleaseWriter();
  }

  void ReleaseWriter() {
    std::uint32_t state = kWriter;
    if (!state_.compare_exchange_strong(state, 0, std::memory_order_release, std::memory_order_relaxed)) {
      UnlockWriteSlowly(state);
    }
  }

  // read_write_mutex.cpp
  bool TakeHome();
  void EndHomeEpochForReader();
  void EndHomeEpoch();
  bool LockReadSlowly();
  void LockReadContended();
  bool TryEnter();
  void BackOutCounted(std::uint32_t before);
  void TurnBiasOn();
  void MoveToProcessWideEpochWhenDue(std::uint32_t bias);
  void AcquireWriter();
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

  // Ordered so that the mutex takes 48 bytes on 64-bit targets and 40 on
  // 32-bit ones (debug builds add writerThread_). processWideAllowedAt_ and
  // nextBias_ are written by the writer that holds the mutex and read by
  // readers that hold it; lastProcessWideRevocation_ only by writers that
  // hold it.
  std::atomic<std::uint32_t> state_{0};
  std::atomic<std::uint32_t> bias_{0};
  std::uint64_t processWideAllowedAt_ = 0;
  std::uint32_t lastProcessWideRevocation_ = 0;
  std::uint32_t nextBias_ = kOneEpoch;
  std::atomic<std::uint32_t> wakeups_{0};
  std::atomic<std::uint32_t> drainWakeups_{0};
  // The home thread's reader slot, or the mutex's own address until a thread
  // takes the mutex home (no thread's slot is there).
  std::atomic<std::uintptr_t> homeSlot_{Address()};
  // Written only by the writer that holds the mutex, so a reader inside sees
  // false.
  std::atomic<bool> writerOwned_{false};
  // 0, kHomeShared or kHomeExclusive: the home thread's hold.
  std::atomic<std::uint8_t> homeHold_{0};
#  ifndef NDEBUG
  // ThisThreadMark() of the writer inside.
  std::atomic<const void*> writerThread_{nullptr};
#  endif
#endif  // COMMONDEF_STD_LOCKS
};

#ifndef COMMONDEF_STD_LOCKS
// Inline: the counted hold while the bias is off, the home thread's hold, the
// slot hold in a process-wide epoch.
inline bool ReadWriteMutex::LockRead() {
  const std::uint32_t bias = bias_.load(std::memory_order_acquire);
  if (bias == 0) {
    if (!TryEnterCounted()) LockReadContended();
    return true;
  }
  if (bias == kHomeEpoch) return TryLockAtHome(kHomeShared) || LockReadSlowly();
  CommonDef::internal::ReaderSlot* const slot = CommonDef::internal::AssignedReaderSlot();
  if ((bias & kProcessWideEpoch) != 0 && slot != nullptr && TryEnterThroughSlot(*slot, bias)) return true;
  return LockReadSlowly();
}

inline bool ReadWriteMutex::LockWrite() {
  if (bias_.load(std::memory_order_relaxed) == kHomeEpoch && TryLockAtHome(kHomeExclusive)) return true;
  std::uint32_t idle = 0;
  if (!state_.compare_exchange_strong(idle, kWriter, std::memory_order_acquire, std::memory_order_relaxed) ||
      bias_.load(std::memory_order_relaxed) != 0) {
    return LockWriteSlowly(idle == 0);
  }
  BecomeOwner();
  return true;
}

// The home hold first: a home pair that read writerOwned_ before it ran at
// about half the rate on the benchmark machine.
inline void ReadWriteMutex::Unlock() {
  if (HoldsAtHome()) {
    LeaveHome();
    return;
  }
  if (writerOwned_.load(std::memory_order_relaxed)) {
    UnlockWrite();
    return;
  }
  // A slot hold keeps the bias on, or its writer waiting with kWriter set.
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

using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_READ_WRITE_MUTEX_H
