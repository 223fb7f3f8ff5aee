// ReadWriteMutex over std::shared_mutex (std_locks/sync/read_write_mutex.h).
// The library never uses this file: the benchmarks' objects with the
// standard library's locks take it in place of the reader-scalable lock, as
// the reference that the scalable lock is measured against.
#include "sync/read_write_mutex.h"

namespace ThreadLib {

bool ReadWriteMutex::LockRead() {
  mutex_.lock_shared();
  return true;
}

bool ReadWriteMutex::LockWrite() {
  mutex_.lock();
  writerOwned_.store(true, std::memory_order_relaxed);
  return true;
}

void ReadWriteMutex::Unlock() {
  if (writerOwned_.load(std::memory_order_relaxed)) {
    writerOwned_.store(false, std::memory_order_relaxed);
    mutex_.unlock();
  } else {
    mutex_.unlock_shared();
  }
}

}  // namespace ThreadLib
