#include <pthread.h>
#include <sched.h>

#include <cstdint>

#include "platform/platform_failure.h"
#include "platform/reader_slots.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

using ThreadLib::internal::AbortOnPlatformFailure;

// A thread's value is its slot + 1, since the destructor runs only for
// values other than null.
void GiveBackSlotOfEndingThread(void* value) {
  GiveBackReaderSlot(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value) - 1));
}

class SlotGiveBackKey {
 public:
  SlotGiveBackKey() {
    const int result = pthread_key_create(&key_, &GiveBackSlotOfEndingThread);
    if (result != 0) AbortOnPlatformFailure("pthread_key_create", result);
  }
  ~SlotGiveBackKey() { pthread_key_delete(key_); }

  SlotGiveBackKey(const SlotGiveBackKey&) = delete;
  SlotGiveBackKey& operator=(const SlotGiveBackKey&) = delete;

  void Set(unsigned slot) {
    const int result = pthread_setspecific(key_, reinterpret_cast<void*>(std::uintptr_t{slot} + 1));
    if (result != 0) AbortOnPlatformFailure("pthread_setspecific", result);
  }

 private:
  pthread_key_t key_{};
};

}  // namespace

void YieldThread() { sched_yield(); }

void GiveBackReaderSlotAtThreadExit(unsigned slot) {
  static SlotGiveBackKey key;
  key.Set(slot);
}

}  // namespace CommonDef::internal
