// File: read_write_mutex.h
//
// ThreadLib::ReadWriteMutex, the library's shared/exclusive mutex, and its
// scoped guards ReadLock and WriteLock. Internal to CommonDef; never exported.
//
// LockRead() returns once the caller holds the mutex shared (other readers may
// hold it too; writers are excluded); LockWrite() returns once the caller holds
// it alone. Unlock() releases the caller's hold, whichever kind it is, and must
// run on the thread that took the hold. Both lock calls always return true.
// There is no recursion (a thread must not lock a mutex it already holds, in
// either mode) and no upgrade from shared to exclusive. A failure of the
// platform primitive aborts the process.
//
// Readers scale with threads: a shared hold writes only the reader's own slot,
// a cache line of its own, and reads a writer-state word that only writers and
// the slow path write. Each thread is handed a slot index the first time it
// takes a shared hold of any ReadWriteMutex, and keeps it for its life in
// every mutex: the lowest index that no running thread has, and when all 64
// are taken, the lowest of those that the fewest threads share. A thread
// gives its index back when it ends. Threads that share an index stay
// correct, because a slot counts its holders; they only lose reader scaling
// among themselves. A writer scans only the slots that have ever held a
// reader of its mutex. A writer sets the writer state, which turns new readers away
// from the fast path, then waits until every slot is empty. Whatever cannot
// take the fast path (writers that find the mutex taken or contended, readers
// that find a writer) queues on the slow path: the platform lock and
// condition variables (read_write_mutex_monitor.h). Waits spin briefly, then
// sleep.
//
// Fairness (phase-fair):
// - A writer is not starved by readers: once it has announced itself, no new
//   reader gets in ahead of it, so it waits only for the shared holds taken
//   before that, and for a batch of readers that a previous writer admitted.
// - A reader is not starved by writers: a reader that finds a writer holding
//   or queued waits for the next writer release, and that release admits every
//   waiting reader before any further writer may enter.
// - Writers that queue enter in the order in which they queued.
// So under contention reader batches and single writers alternate.
//
// Memory: 4352 bytes per mutex, 64-byte aligned: 64 reader slots of one
// 64-byte cache line each (4 KiB) plus four lines for the writer state and
// the slow path's platform lock.
#ifndef COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H
#define COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H

#include <cstddef>

#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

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
  static constexpr std::size_t kStorageBytes = 68 * kCacheLineBytes;

  // The lock's state, constructed in place by its implementation file (which
  // checks that it fits).
  alignas(kCacheLineBytes) unsigned char storage_[kStorageBytes];
};

// Hold a ReadWriteMutex shared, or alone, for the guard's scope.
using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

namespace internal {

// The reader slot index of the calling thread (handing it one if it has none
// yet), as described above. For tests.
unsigned ReaderSlotOfThisThread();

}  // namespace internal

}  // namespace ThreadLib

#endif  // COMMONDEF_PLATFORM_READ_WRITE_MUTEX_H
