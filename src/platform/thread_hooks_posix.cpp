#include <pthread.h>
#include <sched.h>

#include "platform/must.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

// Set once, before the key exists, by the key's constructor.
ThreadExitCallback gExitCallback = nullptr;

// A thread's value is its value + 1: the destructor runs only for non-null.
void RunExitCallback(void* value) { gExitCallback(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value) - 1)); }

class ThreadExitKey {
 public:
  explicit ThreadExitKey(ThreadExitCallback callback) {
    gExitCallback = callback;
    const int result = pthread_key_create(&key_, &RunExitCallback);
    if (result != 0) AbortOnPlatformFailure("pthread_key_create", result);
  }
  ~ThreadExitKey() { pthread_key_delete(key_); }

  ThreadExitKey(const ThreadExitKey&) = delete;
  ThreadExitKey& operator=(const ThreadExitKey&) = delete;

  void Set(unsigned value) {
    const int result = pthread_setspecific(key_, reinterpret_cast<void*>(std::uintptr_t{value} + 1));
    if (result != 0) AbortOnPlatformFailure("pthread_setspecific", result);
  }

 private:
  pthread_key_t key_{};
};

}  // namespace

void YieldThread() { sched_yield(); }

bool CallAtThreadExit(ThreadExitCallback callback, unsigned value) {
  static ThreadExitKey key(callback);
  key.Set(value);
  return true;
}

}  // namespace CommonDef::internal
