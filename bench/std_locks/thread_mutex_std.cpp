// ThreadMutex over std::mutex, with the same header. The library never uses
// this file: the benchmarks' objects with the standard library's locks
// (commondef_add_objects(... LOCKS std)) take it in place of the platform
// mutex, as the reference that the library's locks are measured against.
#include <mutex>
#include <new>

#include "sync/thread_mutex.h"

namespace ThreadLib {
namespace {

std::mutex* Native(unsigned char* storage) { return std::launder(reinterpret_cast<std::mutex*>(storage)); }

}  // namespace

ThreadMutex::ThreadMutex() {
  static_assert(sizeof(std::mutex) <= sizeof(native_), "native mutex storage too small");
  static_assert(alignof(std::mutex) <= 8, "native mutex storage misaligned");
  new (native_) std::mutex;
}

ThreadMutex::~ThreadMutex() { Native(native_)->~mutex(); }

bool ThreadMutex::Lock() {
  Native(native_)->lock();
  return true;
}

void ThreadMutex::Unlock() { Native(native_)->unlock(); }

}  // namespace ThreadLib
