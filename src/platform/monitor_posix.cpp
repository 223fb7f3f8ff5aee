/*
 * Keeps a pthread mutex and condition variable inside the monitor's own byte array. The
 * constructor creates both there, and the other methods reach them through Native(). Results go
 * through Check(), which aborts on failure, except in the destructor, which ignores them.
 */
#include <pthread.h>

#include <new>

#include "platform/monitor.h"
#include "platform/must.h"

namespace CommonDef::internal {
namespace {

struct NativeMonitor {
  pthread_mutex_t mutex;
  pthread_cond_t queue;
};

NativeMonitor* Native(unsigned char* storage) { return std::launder(reinterpret_cast<NativeMonitor*>(storage)); }

// pthread calls return the error number instead of setting errno, so the result itself is
// reported.
void Check(int result, const char* operation) {
  if (result != 0) AbortOnPlatformFailure(operation, result);
}

}  // namespace

Monitor::Monitor() {
  static_assert(sizeof(NativeMonitor) <= sizeof(native_), "native monitor storage too small");
  static_assert(alignof(NativeMonitor) <= 8, "native monitor storage misaligned");
  NativeMonitor* native = new (native_) NativeMonitor;
  Check(pthread_mutex_init(&native->mutex, nullptr), "pthread_mutex_init");
  Check(pthread_cond_init(&native->queue, nullptr), "pthread_cond_init");
}

Monitor::~Monitor() {
  NativeMonitor* native = Native(native_);
  pthread_cond_destroy(&native->queue);
  pthread_mutex_destroy(&native->mutex);
}

void Monitor::Lock() { Check(pthread_mutex_lock(&Native(native_)->mutex), "pthread_mutex_lock"); }

void Monitor::Unlock() { Check(pthread_mutex_unlock(&Native(native_)->mutex), "pthread_mutex_unlock"); }

// The caller must hold the mutex: pthread_cond_wait releases it and starts waiting as one step, so
// no notification made under the lock falls between.
void Monitor::Wait() {
  NativeMonitor* native = Native(native_);
  Check(pthread_cond_wait(&native->queue, &native->mutex), "pthread_cond_wait");
}

void Monitor::NotifyAll() { Check(pthread_cond_broadcast(&Native(native_)->queue), "pthread_cond_broadcast"); }

}  // namespace CommonDef::internal
