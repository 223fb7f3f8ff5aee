/*
 * Implements the shared/exclusive mutex with one pthread_rwlock_t that lives inside the object's
 * own bytes. The constructor builds it there and the other members reach it through Native().
 * Results of init, lock and unlock go through Check(), so a nonzero one aborts instead of reaching
 * the caller.
 */
#include <pthread.h>

#include <new>

#include "platform/platform_failure.h"
#include "platform/read_write_mutex.h"

namespace ThreadLib {
namespace {

pthread_rwlock_t* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_rwlock_t*>(storage));
}

// pthread calls return the error number itself, so result, not errno, is what gets reported.
void Check(int result, const char* operation) {
  if (result != 0) internal::AbortOnPlatformFailure(operation, result);
}

}  // namespace

ReadWriteMutex::ReadWriteMutex() {
  static_assert(sizeof(pthread_rwlock_t) <= sizeof(native_), "native lock storage too small");
  static_assert(alignof(pthread_rwlock_t) <= 8, "native lock storage misaligned");
  Check(pthread_rwlock_init(new (native_) pthread_rwlock_t, nullptr), "pthread_rwlock_init");
}

ReadWriteMutex::~ReadWriteMutex() { pthread_rwlock_destroy(Native(native_)); }

bool ReadWriteMutex::LockRead() {
  Check(pthread_rwlock_rdlock(Native(native_)), "pthread_rwlock_rdlock");
  return true;
}

bool ReadWriteMutex::LockWrite() {
  Check(pthread_rwlock_wrlock(Native(native_)), "pthread_rwlock_wrlock");
  return true;
}

// pthread_rwlock_unlock releases a hold of either kind.
void ReadWriteMutex::Unlock() { Check(pthread_rwlock_unlock(Native(native_)), "pthread_rwlock_unlock"); }

}  // namespace ThreadLib
