// ThreadMutex over std::mutex, for the benchmarks' reference build of the
// library, which is compiled with COMMONDEF_STD_LOCKS (bench/CMakeLists.txt)
// and so gives the mutex a std::mutex as its state (src/sync/thread_mutex.h).
// The library never uses this file: it is the reference that the library's
// own mutex is measured against.
#include "sync/thread_mutex.h"

namespace ThreadLib {

ThreadMutex::ThreadMutex() = default;

ThreadMutex::~ThreadMutex() = default;

bool ThreadMutex::Lock() {
  reference_.lock();
  return true;
}

void ThreadMutex::Unlock() { reference_.unlock(); }

}  // namespace ThreadLib
