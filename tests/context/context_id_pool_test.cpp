#include "context/context_id_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "context_id_pool_access.h"
#include "literal_id_pool.h"

namespace {

using CommonDef::internal::ContextIdPool;
using CommonDef::internal::ContextIdPoolTestAccess;

constexpr uint32_t kTop = UINT32_MAX;
// Identifiers per leaf and per middle node of the pool's bitmap tree: the
// boundaries its search crosses.
constexpr uint32_t kLeafSpan = 4096;
constexpr uint32_t kMiddleSpan = 4096 * 1024;

// One call on a pool: AllocId (expecting a result) or FreeId of an argument.
struct Step {
  enum Kind { kAlloc, kFree } kind;
  uint32_t value;  // the expected result of AllocId, the argument of FreeId
};

Step Alloc(uint32_t expected) { return {Step::kAlloc, expected}; }
Step Free(uint32_t id) { return {Step::kFree, id}; }

void RunSteps(ContextIdPool& pool, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == Step::kAlloc) {
      EXPECT_EQ(pool.AllocId(), steps[i].value) << "step " << i;
    } else {
      pool.FreeId(steps[i].value);
    }
  }
}

TEST(ContextIdPoolTest, FollowsTheWorkedSequence) {
  ContextIdPool pool;
  RunSteps(pool, {Alloc(0), Alloc(1), Alloc(2), Free(1), Alloc(1), Alloc(3), Free(0), Free(2), Alloc(2), Alloc(4),
                  Free(7), Alloc(5)});
  // 0 stays free although it is the lowest: only the last release is kept.
  EXPECT_EQ(pool.AllocId(), 6u);
}

TEST(ContextIdPoolTest, HandsOutTheIdentifierReleasedLastFirst) {
  // 3, 4 and 5 in use, the next candidate on 5.
  ContextIdPool fiveLast;
  ContextIdPoolTestAccess::StartSearchAt(fiveLast, 3);
  RunSteps(fiveLast, {Alloc(3), Alloc(4), Alloc(5), Free(5), Free(3), Alloc(3), Alloc(5)});

  ContextIdPool threeLast;
  ContextIdPoolTestAccess::StartSearchAt(threeLast, 3);
  RunSteps(threeLast, {Alloc(3), Alloc(4), Alloc(5), Free(3), Free(5), Alloc(5), Alloc(6)});
  // 3 is below the next candidate and stays free until the search wraps.
  EXPECT_EQ(threeLast.AllocId(), 7u);
}

TEST(ContextIdPoolTest, ReleaseOfAnIdentifierNotInUseChangesNothing) {
  ContextIdPool pool;
  RunSteps(pool, {Alloc(0), Alloc(1), Alloc(2), Free(1), Free(1), Free(9), Free(kTop), Alloc(1), Alloc(3)});
}

TEST(ContextIdPoolTest, SearchWrapsFromTheTopToZero) {
  ContextIdPool pool;
  ContextIdPoolTestAccess::StartSearchAt(pool, kTop - 1);
  RunSteps(pool, {Alloc(kTop - 1), Alloc(kTop), Alloc(0), Alloc(1),
                  // From the top the search steps over 4294967295, 0 and 1.
                  Free(kTop), Alloc(kTop), Free(kTop - 1), Free(kTop), Alloc(kTop), Alloc(2),
                  // With 0 released, a search from the top finds it after the wrap.
                  Free(0), Free(kTop), Alloc(kTop), Alloc(0), Alloc(3)});
}

TEST(ContextIdPoolTest, SearchGetsPastALongRun) {
  ContextIdPool pool;
  for (uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(pool.AllocId(), i);
  pool.FreeId(50000);
  EXPECT_EQ(pool.AllocId(), 50000u);
  pool.FreeId(0);
  EXPECT_EQ(pool.AllocId(), 0u);
  // The worst case of a one-step search: it must jump to the end of the run.
  EXPECT_EQ(pool.AllocId(), 100000u);
}

// A run over more than a whole middle node of the tree, so that the search
// skips full words, full leaves and a full middle; from the top, it wraps
// and skips them again.
TEST(ContextIdPoolTest, SearchGetsPastAFullMiddle) {
  constexpr uint32_t kRun = kMiddleSpan + kLeafSpan + 70;
  ContextIdPool pool;
  for (uint32_t i = 0; i < kRun; ++i) pool.AllocId();
  RunSteps(pool, {Free(1), Alloc(1), Alloc(kRun), Free(kMiddleSpan - 1), Alloc(kMiddleSpan - 1), Alloc(kRun + 1)});
  ContextIdPoolTestAccess::StartSearchAt(pool, kTop);
  RunSteps(pool, {Alloc(kTop), Alloc(kRun + 2)});
}

struct DifferentialCase {
  uint32_t seed;
  uint32_t firstCandidate;
  const char* start;
  int allocPercent;  // low: the pool empties often
};

// gtest would otherwise print the bytes of the struct, padding included.
void PrintTo(const DifferentialCase& param, std::ostream* out) {
  *out << param.start << " seed " << param.seed << " from " << param.firstCandidate << ", " << param.allocPercent
       << "% allocations";
}

class ContextIdPoolDifferentialTest : public testing::TestWithParam<DifferentialCase> {};

// Drives the pool and the literal model with the same seeded sequence and
// compares every AllocId result. The releases mix identifiers in use (often
// the lowest, so that long runs must be skipped), identifiers released a
// moment ago, neighbours of identifiers in use and arbitrary values.
TEST_P(ContextIdPoolDifferentialTest, MatchesTheLiteralSearchCallByCall) {
  const DifferentialCase& param = GetParam();
  std::mt19937 random(param.seed);
  ContextIdPool pool;
  ContextIdPoolTestAccess::StartSearchAt(pool, param.firstCandidate);
  LiteralIdPool reference(param.firstCandidate);
  std::vector<uint32_t> live;
  std::deque<uint32_t> recentlyFreed;

  auto freeId = [&](uint32_t id) {
    pool.FreeId(id);
    reference.FreeId(id);
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (live[i] == id) {
        live[i] = live.back();
        live.pop_back();
        break;
      }
    }
    recentlyFreed.push_back(id);
    if (recentlyFreed.size() > 8) recentlyFreed.pop_front();
  };
  auto pick = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  };

  for (int call = 0; call < 20000; ++call) {
    const int choice = std::uniform_int_distribution<int>(0, 99)(random);
    if (choice < param.allocPercent || live.empty()) {
      const uint32_t expected = reference.AllocId();
      ASSERT_EQ(pool.AllocId(), expected) << "call " << call;
      live.push_back(expected);
    } else if (choice < param.allocPercent + 24) {
      freeId(live[pick(live.size())]);
    } else if (choice < param.allocPercent + 32) {
      freeId(*reference.InUse().begin());
    } else if (choice < param.allocPercent + 40 && !recentlyFreed.empty()) {
      freeId(recentlyFreed[pick(recentlyFreed.size())]);
    } else if (choice < param.allocPercent + 50) {
      const int offset = std::uniform_int_distribution<int>(-2, 2)(random);
      freeId(live[pick(live.size())] + static_cast<uint32_t>(offset));
    } else {
      freeId(static_cast<uint32_t>(random()));
    }
  }
  // Everything still in use is released in random order: each release must
  // find the identifier in use, so that the AllocId after it returns it.
  std::shuffle(live.begin(), live.end(), random);
  for (uint32_t id : live) {
    for (int twice = 0; twice < 2; ++twice) {
      pool.FreeId(id);
      reference.FreeId(id);
    }
    ASSERT_EQ(pool.AllocId(), reference.AllocId()) << "after releasing " << id;
    pool.FreeId(id);
    reference.FreeId(id);
  }
  // Now empty: the search starts from the identifier released last.
  for (int call = 0; call < 3; ++call) ASSERT_EQ(pool.AllocId(), reference.AllocId());
}

std::vector<DifferentialCase> DifferentialCases() {
  std::vector<DifferentialCase> cases;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    cases.push_back({seed, 0, "FromZero", 46});
    cases.push_back({seed, kTop - 40, "NearTheTop", 46});
    cases.push_back({seed, kTop, "AtTheTop", 46});
    cases.push_back({seed, kTop - 2, "NearlyEmptyNearTheTop", 30});
    cases.push_back({seed, kLeafSpan - 40, "AcrossALeaf", 46});
    cases.push_back({seed, kMiddleSpan - 40, "AcrossAMiddle", 46});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SeededSequences, ContextIdPoolDifferentialTest, testing::ValuesIn(DifferentialCases()),
                         [](const testing::TestParamInfo<DifferentialCase>& info) {
                           return std::string(info.param.start) + "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
