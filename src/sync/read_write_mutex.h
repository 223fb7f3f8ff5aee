// File: read_write_mutex.h
//
// ThreadLib::ReadWriteMutex, the library's shared/exclusive mutex, and its
// scoped guards ReadLock and WriteLock. Internal to CommonDef; never exported.
// ThreadLib holds only the two locks and their guards (thread_mutex.h says
// why).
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
// Readers scale with threads: a shared hold writes only the calling thread's
// own reader slot (reader_slots.h) and reads the lock's state, which only
// writers and the slow path write. While writes are rare, a hold costs plain
// stores and compiler barriers where the platform has a process-wide memory
// barrier (memory_barrier.h); while they are frequent, one locked
// instruction each way. Some holds are counted in the lock itself instead,
// at the cost of a read-modify-write of a shared word each way: the first
// shared holds after a write, and those of a thread that holds more mutexes
// shared at once than its slot has entries (8 on 64-bit targets, 16 on
// 32-bit ones) or that started while 256 other threads had slots.
//
// Fairness (phase-fair):
// - A writer is not starved by readers: once it has announced itself, it
//   waits only for the shared holds taken before that, and for a batch of
//   readers that a previous writer admitted.
// - A reader is not starved by writers: a reader that finds a writer holding
//   or queued waits for the next writer release, and that release admits every
//   waiting reader before any further writer may enter.
// - Writers that queue enter in the order in which they queued.
// So under contention reader batches and single writers alternate. Waits spin
// briefly, then sleep.
//
// Memory: 64 bytes per mutex, 64-byte aligned. All mutexes share one
// process-wide table of reader slots (reader_slots.h) and a small table of
// platform locks for their slow paths.
#ifndef COMMONDEF_SYNC_READ_WRITE_MUTEX_H
#define COMMONDEF_SYNC_READ_WRITE_MUTEX_H

#include <cstddef>

#include "platform/thread_annotations.h"
#include "sync/scoped_lock.h"

namespace ThreadLib {

class CAPABILITY("mutex") ReadWriteMutex {
 public:
  ReadWriteMutex();
  ~ReadWriteMutex();

  ReadWriteMutex(const ReadWriteMutex&) = delete;
  ReadWriteMutex& operator=(const ReadWriteMutex&) = delete;

  bool LockRead() ACQUIRE_SHARED();
  bool LockWrite() ACQUIRE();
  void Unlock() RELEASE_GENERIC();

 private:
  static constexpr std::size_t kCacheLineBytes = 64;
  static constexpr std::size_t kStorageBytes = kCacheLineBytes;

  // The lock's state, constructed in place by its implementation file (which
  // checks that it fits).
  alignas(kCacheLineBytes) unsigned char storage_[kStorageBytes] = {};
};

// Hold a ReadWriteMutex shared, or alone, for the guard's scope.
using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_READ_WRITE_MUTEX_H
