// The reader-scalable lock behind ReadWriteMutex; read_write_mutex.h describes
// its behaviour. The platform part, the slow path's monitor, lives in
// read_write_mutex_posix.cpp and read_write_mutex_win.cpp.
//
// The handshake between a fast-path reader and a writer is a store-load pair
// on each side: the reader increments its slot, then reads the writer state;
// the writer sets the writer state, then reads the slots. Both sides use
// sequentially consistent operations, so at least one of them sees the other:
// either the reader sees the writer and backs out, or the writer sees the
// reader and waits for it. A leaving reader and a sleeping writer meet in the
// same way over the slot and the kDrainSleeper bit.
//
// The writer state word (state_) carries three bits. kWriter: a writer holds
// the lock or waits for the readers to leave; set by a writer's CAS from 0 on
// the fast path or under the monitor, cleared by the writer's release.
// kWaiters: the monitor has work (queued writers or queued readers); changed
// only under the monitor, it makes fast-path lock and release attempts fail so that they
// come to the monitor. kDrainSleeper: the writer sleeps on the monitor until
// the slots are empty, so a leaving reader must wake it.
//
// A reader marks its slot in usedSlots_ (a sequentially consistent load, and
// the first time a fetch_or) before it increments the slot, and the writer
// reads usedSlots_ after it sets the writer state; so a writer that misses a
// reader's increment in its scan cannot also have missed the reader's bit.
#include "platform/read_write_mutex.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/read_write_mutex_monitor.h"

namespace ThreadLib {
namespace {

using internal::Monitor;
using internal::MonitorLock;

constexpr unsigned kSlotCount = 64;

constexpr std::uint32_t kWriter = 1;
constexpr std::uint32_t kWaiters = 2;
constexpr std::uint32_t kDrainSleeper = 4;

constexpr std::memory_order kSeqCst = std::memory_order_seq_cst;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// How many running threads use each reader slot index.
std::atomic<std::uint32_t> gSlotUsers[kSlotCount] = {};
thread_local unsigned tSlot = kSlotCount;  // kSlotCount: not handed out yet

// The index with the fewest users, the lowest of those; counted as used by
// one more thread.
unsigned TakeLeastUsedSlot() {
  for (;;) {
    unsigned least = 0;
    std::uint32_t fewest = gSlotUsers[0].load(kRelaxed);
    for (unsigned index = 1; index < kSlotCount && fewest != 0; ++index) {
      const std::uint32_t users = gSlotUsers[index].load(kRelaxed);
      if (users < fewest) {
        least = index;
        fewest = users;
      }
    }
    if (gSlotUsers[least].compare_exchange_weak(fewest, fewest + 1, kRelaxed)) return least;
  }
}

unsigned AssignSlotToThisThread() {
  const unsigned slot = TakeLeastUsedSlot();
  internal::ReturnReaderSlotAtThreadExit(slot);
  tSlot = slot;
  return slot;
}

unsigned SlotOfThisThread() { return tSlot != kSlotCount ? tSlot : AssignSlotToThisThread(); }

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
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
    CpuRelax();
  }
  for (int yield = 0; yield < kYields; ++yield) {
    if (done()) return true;
    internal::YieldThread();
  }
  return done();
}

class ScalableLock {
 public:
  void LockRead() {
    const unsigned index = SlotOfThisThread();
    const std::uint64_t slotBit = std::uint64_t{1} << index;
    if ((usedSlots_.load(kSeqCst) & slotBit) == 0) usedSlots_.fetch_or(slotBit, kSeqCst);
    ReaderSlot& slot = slots_[index];
    if (TryEnterFast(slot.holds)) return;
    if (SpinUntil([&] { return state_.load(kRelaxed) == 0 && TryEnterFast(slot.holds); })) return;
    LockReadSlow(slot);
  }

  void LockWrite() {
    if (!TryLockWriteFast() && !SpinUntil([&] { return state_.load(kRelaxed) == 0 && TryLockWriteFast(); })) {
      LockWriteSlow();
    }
    WaitForReadersToLeave();
    writerOwned_.store(true, kRelaxed);
  }

  void Unlock() {
    if (!writerOwned_.load(kRelaxed)) {
      Leave(slots_[SlotOfThisThread()].holds);
      return;
    }
    writerOwned_.store(false, kRelaxed);
    std::uint32_t expected = kWriter;
    if (!state_.compare_exchange_strong(expected, 0, kSeqCst)) UnlockWriteSlow();
  }

 private:
  struct alignas(64) ReaderSlot {
    std::atomic<std::uint32_t> holds{0};
    std::uint32_t queued = 0;  // readers of this slot queued for the next batch; guarded by monitor_
  };

  bool TryLockWriteFast() {
    std::uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, kWriter, kSeqCst);
  }

  bool TryEnterFast(std::atomic<std::uint32_t>& holds) {
    holds.fetch_add(1, kSeqCst);
    if (state_.load(kSeqCst) == 0) return true;
    Leave(holds);
    return false;
  }

  void Leave(std::atomic<std::uint32_t>& holds) {
    holds.fetch_sub(1, kSeqCst);
    if ((state_.load(kSeqCst) & kDrainSleeper) != 0) {
      MonitorLock guard(monitor_);
      monitor_.NotifyOne(Monitor::kDrain);
    }
  }

  void LockReadSlow(ReaderSlot& slot) {
    std::uint32_t batch;
    {
      MonitorLock guard(monitor_);
      if (TryEnterWithoutQueuedWriters(slot)) return;
      batch = readerBatch_.load(kRelaxed);
    }
    if (SpinUntil([&] { return readerBatch_.load(std::memory_order_acquire) != batch; })) return;
    MonitorLock guard(monitor_);
    while (readerBatch_.load(kRelaxed) == batch) monitor_.Wait(Monitor::kReaders);
  }

  // Enters at once when no writer holds the lock or is queued; otherwise
  // queues the reader for the next batch, which the next writer release
  // admits by counting the hold in the reader's slot.
  bool TryEnterWithoutQueuedWriters(ReaderSlot& slot) REQUIRES(monitor_) {
    for (;;) {
      if (waitingWriters_ == 0) {
        slot.holds.fetch_add(1, kSeqCst);
        if ((state_.load(kSeqCst) & kWriter) == 0) return true;
        slot.holds.fetch_sub(1, kSeqCst);
        if ((state_.load(kSeqCst) & kDrainSleeper) != 0) monitor_.NotifyOne(Monitor::kDrain);
      }
      ++slot.queued;
      ++queuedReaders_;
      const std::uint32_t before = state_.fetch_or(kWaiters, kSeqCst);
      if ((before & kWriter) != 0 || waitingWriters_ != 0) return false;
      // The fast-path writer released before it could see kWaiters, so no
      // release will admit this reader: try again.
      --slot.queued;
      --queuedReaders_;
      UpdateWaitersBit();
    }
  }

  // Returns with kWriter set by this writer; its turn comes after the writers
  // queued before it.
  void LockWriteSlow() {
    std::uint32_t ticket;
    {
      MonitorLock guard(monitor_);
      ticket = nextWriterTicket_++;
      ++waitingWriters_;
      UpdateWaitersBit();
      if (TakeWriterTurn(ticket)) return;
    }
    SpinUntil([&] {
      return servedWriterTicket_.load(kRelaxed) == ticket && (state_.load(kRelaxed) & kWriter) == 0;
    });
    MonitorLock guard(monitor_);
    while (!TakeWriterTurn(ticket)) monitor_.Wait(Monitor::kWriters);
  }

  bool TakeWriterTurn(std::uint32_t ticket) REQUIRES(monitor_) {
    if (servedWriterTicket_.load(kRelaxed) != ticket || (state_.load(kSeqCst) & kWriter) != 0) return false;
    state_.fetch_or(kWriter, kSeqCst);
    servedWriterTicket_.store(ticket + 1, kRelaxed);
    --waitingWriters_;
    UpdateWaitersBit();
    return true;
  }

  void UnlockWriteSlow() {
    MonitorLock guard(monitor_);
    if (queuedReaders_ != 0) AdmitQueuedReaders();
    state_.fetch_and(~kWriter, kSeqCst);
    UpdateWaitersBit();
    if (waitingWriters_ != 0) monitor_.NotifyAll(Monitor::kWriters);
  }

  // Counts every queued reader's hold in its slot before the writer state is
  // cleared, so that the next writer waits for them as for any reader.
  void AdmitQueuedReaders() REQUIRES(monitor_) {
    for (ReaderSlot& slot : slots_) {
      if (slot.queued == 0) continue;
      slot.holds.fetch_add(slot.queued, kSeqCst);
      slot.queued = 0;
    }
    queuedReaders_ = 0;
    readerBatch_.store(readerBatch_.load(kRelaxed) + 1, std::memory_order_release);
    monitor_.NotifyAll(Monitor::kReaders);
  }

  void WaitForReadersToLeave() {
    if (SpinUntil([&] { return NoReaders(); })) return;
    MonitorLock guard(monitor_);
    state_.fetch_or(kDrainSleeper, kSeqCst);
    while (!NoReaders()) monitor_.Wait(Monitor::kDrain);
    state_.fetch_and(~kDrainSleeper, kSeqCst);
  }

  bool NoReaders() const {
    for (std::uint64_t used = usedSlots_.load(kSeqCst); used != 0; used &= used - 1) {
      if (slots_[__builtin_ctzll(used)].holds.load(kSeqCst) != 0) return false;
    }
    return true;
  }

  void UpdateWaitersBit() REQUIRES(monitor_) {
    if (waitingWriters_ != 0 || queuedReaders_ != 0) {
      state_.fetch_or(kWaiters, kSeqCst);
    } else {
      state_.fetch_and(~kWaiters, kSeqCst);
    }
  }

  std::atomic<std::uint32_t> state_{0};
  // One bit per slot that has ever counted a reader of this mutex; set before
  // the slot's first increment and never cleared, so a writer scans only
  // these slots. It shares the writer state's line, which readers read anyway.
  std::atomic<std::uint64_t> usedSlots_{0};
  // Written only by the writer that holds the lock; a reader that reads it
  // while holding the lock shared always sees false.
  std::atomic<bool> writerOwned_{false};
  Monitor monitor_;
  std::uint32_t waitingWriters_ GUARDED_BY(monitor_) = 0;
  std::uint32_t nextWriterTicket_ GUARDED_BY(monitor_) = 0;
  std::uint32_t queuedReaders_ GUARDED_BY(monitor_) = 0;
  // Written under monitor_; read without it by waiters that spin.
  std::atomic<std::uint32_t> servedWriterTicket_{0};
  std::atomic<std::uint32_t> readerBatch_{0};
  ReaderSlot slots_[kSlotCount];
};

ScalableLock* Lock(unsigned char* storage) { return std::launder(reinterpret_cast<ScalableLock*>(storage)); }

}  // namespace

unsigned internal::ReaderSlotOfThisThread() { return SlotOfThisThread(); }

void internal::ReturnReaderSlot(unsigned slot) { gSlotUsers[slot].fetch_sub(1, kRelaxed); }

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
