// ReadWriteMutex over std::shared_mutex, with the same header. The library
// never uses this file: the benchmarks build a second copy of the library's
// objects with it in place of the reader-scalable lock, as the reference
// that the scalable lock is measured against (bench/CMakeLists.txt).
#include <atomic>
#include <new>
#include <shared_mutex>

#include "sync/read_write_mutex.h"

namespace ThreadLib {
namespace {

// std::shared_mutex releases shared and exclusive holds through different
// calls, so the lock remembers whether its current hold is exclusive.
struct SharedMutexLock {
  std::shared_mutex mutex;
  std::atomic<bool> writerOwned{false};
};

SharedMutexLock* Lock(unsigned char* storage) { return std::launder(reinterpret_cast<SharedMutexLock*>(storage)); }

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(SharedMutexLock) <= sizeof(storage_), "lock storage too small");
  static_assert(alignof(SharedMutexLock) <= kCacheLineBytes, "lock storage misaligned");
  new (storage_) SharedMutexLock;
}

ReadWriteMutex::~ReadWriteMutex() { Lock(storage_)->~SharedMutexLock(); }

bool ReadWriteMutex::LockRead() {
  Lock(storage_)->mutex.lock_shared();
  return true;
}

bool ReadWriteMutex::LockWrite() {
  SharedMutexLock* lock = Lock(storage_);
  lock->mutex.lock();
  lock->writerOwned.store(true, std::memory_order_relaxed);
  return true;
}

void ReadWriteMutex::Unlock() {
  SharedMutexLock* lock = Lock(storage_);
  if (lock->writerOwned.load(std::memory_order_relaxed)) {
    lock->writerOwned.store(false, std::memory_order_relaxed);
    lock->mutex.unlock();
  } else {
    lock->mutex.unlock_shared();
  }
}

}  // namespace ThreadLib
