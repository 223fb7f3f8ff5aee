/*
 * Implements the exclusive mutex with a pthread_mutex_t built inside the object's own bytes, where
 * Lock(), Unlock() and the destructor find it through Native(); a failed lock or unlock aborts in
 * Check().
 */
#include <pthread.h>

#include <new>

#include "platform/platform_failure.h"
#include "platform/thread_mutex.h"

namespace ThreadLib {
namespace {

pthread_mutex_t* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

void Check(int result, const char* operation) {
  if (result != 0) internal::AbortOnPlatformFailure(operation, result);
}

}  // namespace

ThreadMutex::ThreadMutex() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(native_), "native mutex storage too small");
  // 8 is the alignment the header gives native_, so a platform type that needs more stops the
  // build.
  static_assert(alignof(pthread_mutex_t) <= 8, "native mutex storage misaligned");
  pthread_mutexattr_t attributes;
  Check(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
#ifndef NDEBUG
  // Debug builds turn a relock or a foreign unlock into an abort.
  Check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK), "pthread_mutexattr_settype");
#endif
  Check(pthread_mutex_init(new (native_) pthread_mutex_t, &attributes), "pthread_mutex_init");
  // The attributes matter only while pthread_mutex_init reads them; destroying them leaves the
  // mutex unaffected.
  pthread_mutexattr_destroy(&attributes);
}

ThreadMutex::~ThreadMutex() { pthread_mutex_destroy(Native(native_)); }

bool ThreadMutex::Lock() {
  Check(pthread_mutex_lock(Native(native_)), "pthread_mutex_lock");
  return true;
}

void ThreadMutex::Unlock() { Check(pthread_mutex_unlock(Native(native_)), "pthread_mutex_unlock"); }

}  // namespace ThreadLib
