#include "context/context_id_pool.h"

namespace CommonDef::internal {

uint32_t ContextIdPool::AllocId() {
  ThreadLib::MutexLock hold(lock_);
  nextCandidate_ = inUse_.InsertFirstFreeFrom(nextCandidate_);
  return nextCandidate_;
}

void ContextIdPool::FreeId(uint32_t id) noexcept {
  ThreadLib::MutexLock hold(lock_);
  if (inUse_.Erase(id)) nextCandidate_ = id;
}

}  // namespace CommonDef::internal
