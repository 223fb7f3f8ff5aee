// File: read_write_mutex.h (the benchmarks' reference build)
//
// ThreadLib::ReadWriteMutex over a std::shared_mutex, with the interface of
// src/sync/read_write_mutex.h. The library's objects built with the standard
// library's locks (bench/CMakeLists.txt) find this header first, so the same
// code runs with either lock; the library itself never sees it.
#ifndef COMMONDEF_SYNC_READ_WRITE_MUTEX_H
#define COMMONDEF_SYNC_READ_WRITE_MUTEX_H

#include <atomic>
#include <shared_mutex>

#include "platform/thread_annotations.h"
#include "sync/scoped_lock.h"

namespace ThreadLib {

class CAPABILITY("mutex") ReadWriteMutex {
 public:
  ReadWriteMutex() = default;
  ~ReadWriteMutex() = default;

  ReadWriteMutex(const ReadWriteMutex&) = delete;
  ReadWriteMutex& operator=(const ReadWriteMutex&) = delete;

  bool LockRead() ACQUIRE_SHARED();
  bool LockWrite() ACQUIRE();
  void Unlock() RELEASE_GENERIC();

 private:
  std::shared_mutex mutex_;
  // std::shared_mutex releases shared and exclusive holds through different
  // calls, so the lock remembers whether its current hold is exclusive.
  std::atomic<bool> writerOwned_{false};
};

// Hold a ReadWriteMutex shared, or alone, for the guard's scope.
using ReadLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockRead, Hold::kShared>;
using WriteLock = ScopedLock<ReadWriteMutex, &ReadWriteMutex::LockWrite>;

}  // namespace ThreadLib

#endif  // COMMONDEF_SYNC_READ_WRITE_MUTEX_H
