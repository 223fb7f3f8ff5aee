// AllocId when a node of the pool's bitmap tree cannot be had (the program
// links the failing allocator): it throws std::bad_alloc, the pool is as it
// was and its lock is free, so that the same AllocId succeeds once memory is
// there again.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <ostream>

#include "context/context_id_pool.h"
#include "context_id_pool_access.h"
#include "failing_call.h"

namespace {

using CommonDef::internal::ContextIdPool;
using CommonDef::internal::ContextIdPoolTestAccess;
using failing_allocator::CallFailingAllocation;

struct FailureCase {
  const char* name;
  uint32_t firstCandidate;
  uint32_t allocsBefore;  // identifiers taken before the failing AllocId
  long failing;           // which allocation of that AllocId fails
};

// gtest would otherwise print the bytes of the struct, padding included.
void PrintTo(const FailureCase& param, std::ostream* out) { *out << param.name; }

class ContextIdPoolAllocFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ContextIdPoolAllocFailureTest, LeavesThePoolAsItWas) {
  const FailureCase& param = GetParam();
  ContextIdPool pool;
  ContextIdPoolTestAccess::StartSearchAt(pool, param.firstCandidate);
  for (uint32_t i = 0; i < param.allocsBefore; ++i) pool.AllocId();
  const uint32_t expected = param.firstCandidate + param.allocsBefore;

  const auto failed = CallFailingAllocation(param.failing, [&] { return pool.AllocId(); });
  ASSERT_TRUE(failed.allocationFailed);
  EXPECT_TRUE(failed.threw);

  // The failed call took no identifier and left the next candidate alone.
  pool.FreeId(expected);
  EXPECT_EQ(pool.AllocId(), expected);
  pool.FreeId(expected - 1);
  EXPECT_EQ(pool.AllocId(), expected - 1);
  EXPECT_EQ(pool.AllocId(), expected + 1);
}

constexpr uint32_t kLeafSpan = 4096;
constexpr uint32_t kMiddleSpan = 4096 * 1024;

INSTANTIATE_TEST_SUITE_P(NodesNeeded, ContextIdPoolAllocFailureTest,
                         testing::Values(FailureCase{"NewLeaf", 0, kLeafSpan, 0},
                                         FailureCase{"LeafOfANewMiddle", kMiddleSpan - 2, 2, 0},
                                         FailureCase{"NewMiddle", kMiddleSpan - 2, 2, 1}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
