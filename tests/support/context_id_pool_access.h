// File: context_id_pool_access.h
//
// Test access to ContextIdPool (its friend): moves the next candidate of a
// new pool, so that tests and fuzz targets reach the wrap from 4294967295 to
// 0 without 2^32 allocations. The library itself never moves it but through
// AllocId and FreeId.
#ifndef COMMONDEF_TESTS_SUPPORT_CONTEXT_ID_POOL_ACCESS_H
#define COMMONDEF_TESTS_SUPPORT_CONTEXT_ID_POOL_ACCESS_H

#include <cstdint>

#include "context/context_id_pool.h"

namespace CommonDef::internal {

class ContextIdPoolTestAccess {
 public:
  // The next AllocId of pool searches from firstCandidate.
  static void StartSearchAt(ContextIdPool& pool, uint32_t firstCandidate) {
    ThreadLib::MutexLock hold(pool.lock_);
    pool.nextCandidate_ = firstCandidate;
  }
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_TESTS_SUPPORT_CONTEXT_ID_POOL_ACCESS_H
