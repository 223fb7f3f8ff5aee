// ReadWriteMutex over std::shared_mutex, for the benchmarks' reference build
// of the library, which is compiled with COMMONDEF_STD_LOCKS
// (bench/CMakeLists.txt) and so gives the mutex a std::shared_mutex as its
// state (src/sync/read_write_mutex.h). The library never uses this file: it
// is the reference that the reader-scalable lock is measured against.
#include "sync/read_write_mutex.h"

namespace ThreadLib {

ReadWriteMutex::ReadWriteMutex() = default;

bool ReadWriteMutex::LockRead() {
  reference_.lock_shared();
  return true;
}

bool ReadWriteMutex::LockWrite() {
  reference_.lock();
  referenceWriterOwned_.store(true, std::memory_order_relaxed);
  return true;
}

void ReadWriteMutex::Unlock() {
  if (referenceWriterOwned_.load(std::memory_order_relaxed)) {
    referenceWriterOwned_.store(false, std::memory_order_relaxed);
    reference_.unlock();
  } else {
    reference_.unlock_shared();
  }
}

}  // namespace ThreadLib
