// ThreadMutex over std::mutex (std_locks/sync/thread_mutex.h). The library
// never uses this file: the benchmarks' objects with the standard library's
// locks take it in place of the library's mutex, as the reference that the
// library's locks are measured against.
#include "sync/thread_mutex.h"

namespace ThreadLib {

ThreadMutex::ThreadMutex() = default;

ThreadMutex::~ThreadMutex() = default;

bool ThreadMutex::Lock() {
  mutex_.lock();
  return true;
}

void ThreadMutex::Unlock() { mutex_.unlock(); }

}  // namespace ThreadLib
