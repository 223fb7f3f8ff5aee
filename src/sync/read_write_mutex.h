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
// Readers scale with threads: once readers meet in a mutex, a shared hold
// writes only the calling thread's own reader slot (reader_slots.h) and
// reads the mutex's state, which only writers and the slow path write. While
// writes are rare, a hold costs plain stores and compiler barriers where the
// platform has a process-wide memory barrier (memory_barrier.h); while they
// are frequent, one locked instruction each way. Other holds are counted in
// the mutex itself, at the cost of a read-modify-write of a shared word each
// way: those of a mutex that one thread uses alone (so that its writes have
// no slots to look through), the first ones after a write, and those of a
// thread that holds more mutexes shared at once than its slot has entries (8
// on 64-bit targets, 16 on 32-bit ones) or that started while 256 other
// threads had slots.
//
// Fairness and waiting:
// - A writer is not starved by readers: once it has announced itself, new
//   readers wait, and it waits only for the shared holds taken before that.
// - Nothing is handed over to a waiting thread: a release lets every waiter
//   try again, and the first that runs takes the mutex, so a waiter that
//   the scheduler has preempted holds up nobody. A reader that has waited
//   about a millisecond enters before any further writer, and a writer that
//   has, before any other writer, so nobody is starved.
// - Debug builds abort with a message on an Unlock() that finds no hold to
//   release, or that would release another thread's exclusive hold, rather
//   than corrupt the mutex.
// Waits spin briefly, yield the processor for a while, then sleep on a word
// of the mutex (thread_parking.h).
//
// Memory: 64 bytes per mutex, 64-byte aligned. All mutexes share one
// process-wide table of reader slots (reader_slots.h).
#ifndef COMMONDEF_SYNC_READ_WRITE_MUTEX_H
#define COMMONDEF_SYNC_READ_WRITE_MUTEX_H

#include <cstddef>

#include "platform/lock_constants.h"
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
  static constexpr std::size_t kStorageBytes = CommonDef::internal::kCacheLineBytes;

  // The lock's state, constructed in place by its implementation file (which
  // checks that it fits).
  alignas(CommonDef::internal::kCacheLineBytes) unsigned char storage_[kStorageBytes] = {};
};

// Hold a ReadWriteMutex shared, or alone, for the guard's scope.
using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_READ_WRITE_MUTEX_H
