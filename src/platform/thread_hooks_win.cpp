#include <windows.h>

#include <cstdint>

#include "platform/platform_failure.h"
#include "platform/reader_slots.h"
#include "platform/thread_hooks.h"

namespace CommonDef::internal {
namespace {

using ThreadLib::internal::AbortOnPlatformFailure;

// A thread's value is its slot + 1, so that null stands for no slot (the
// callback may also see the null of a thread that never took one).
void NTAPI GiveBackSlotOfEndingThread(void* value) {
  if (value != nullptr) GiveBackReaderSlot(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(value) - 1));
}

class SlotGiveBackIndex {
 public:
  SlotGiveBackIndex() : index_(FlsAlloc(&GiveBackSlotOfEndingThread)) {
    if (index_ == FLS_OUT_OF_INDEXES) AbortOnPlatformFailure("FlsAlloc", static_cast<long>(GetLastError()));
  }
  ~SlotGiveBackIndex() { FlsFree(index_); }

  SlotGiveBackIndex(const SlotGiveBackIndex&) = delete;
  SlotGiveBackIndex& operator=(const SlotGiveBackIndex&) = delete;

  void Set(unsigned slot) {
    if (!FlsSetValue(index_, reinterpret_cast<void*>(std::uintptr_t{slot} + 1))) {
      AbortOnPlatformFailure("FlsSetValue", static_cast<long>(GetLastError()));
    }
  }

 private:
  DWORD index_;
};

}  // namespace

void YieldThread() { SwitchToThread(); }

void GiveBackReaderSlotAtThreadExit(unsigned slot) {
  static SlotGiveBackIndex index;
  index.Set(slot);
}

}  // namespace CommonDef::internal
