// HashIndex against a plain map under hashes drawn from a handful of values
// that share home slots, several of them the last slot of the array: probe
// runs are long, wrap around the end, and every removal must close the gap
// it leaves without cutting a run short.
#include "hashing/hash_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "failure_context.h"

namespace {

using CommonDef::internal::HashIndex;

constexpr uint32_t kHashes[] = {0, 1, 7, 8, 15, 31, 0xFFFFFFFF, 0xFFFFFFF7};

class HashIndexTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  uint32_t Below(size_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // Some entry the index holds.
  std::map<uint32_t, uint32_t>::iterator AnyHeld() { return std::next(held_.begin(), Below(held_.size())); }

  void ExpectSameAsModel() {
    ASSERT_EQ(index_.size(), held_.size());
    for (const auto& held : held_) {
      const uint32_t entry = held.first;
      ASSERT_EQ(index_.Find(held.second, [&](uint32_t found) { return found == entry; }), entry) << "entry " << entry;
    }
    for (uint32_t entry : gone_) {
      for (uint32_t hash : kHashes) {
        ASSERT_EQ(index_.Find(hash, [&](uint32_t found) { return found == entry; }), HashIndex::kNone)
            << "removed entry " << entry;
      }
    }
  }

  std::mt19937 random_{GetParam()};
  HashIndex index_;
  std::map<uint32_t, uint32_t> held_;  // entry -> hash
  std::vector<uint32_t> gone_;
  uint32_t nextEntry_ = 0;
};

TEST_P(HashIndexTest, FindsExactlyWhatAPlainMapHolds) {
  for (int step = 0; step < 3000; ++step) {
    const uint32_t operation = held_.empty() ? 0 : Below(10);
    if (operation < 5) {
      const uint32_t hash = kHashes[Below(std::size(kHashes))];
      index_.Reserve(held_.size() + 1);
      index_.Insert(hash, nextEntry_);
      held_[nextEntry_++] = hash;
    } else if (operation < 8) {
      const auto erased = AnyHeld();
      index_.Erase(erased->second, erased->first);
      gone_.push_back(erased->first);
      held_.erase(erased);
    } else if (operation < 9) {
      const auto replaced = AnyHeld();
      const uint32_t hash = replaced->second;
      index_.Replace(hash, replaced->first, nextEntry_);
      gone_.push_back(replaced->first);
      held_.erase(replaced);
      held_[nextEntry_++] = hash;
    } else if (Below(20) == 0) {
      index_.Clear();
      for (const auto& entry : held_) gone_.push_back(entry.first);
      held_.clear();
    }
    const FailureContext context("step " + std::to_string(step));
    ExpectSameAsModel();
    if (HasFatalFailure()) return;
    if (gone_.size() > 64) gone_.erase(gone_.begin(), gone_.begin() + 32);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HashIndexTest, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

TEST(HashIndexLimitTest, RefusesMoreEntriesThanItCanNumber) {
  HashIndex index;
  EXPECT_THROW(index.Reserve(HashIndex::kMaxEntries + 1), std::bad_alloc);
  EXPECT_EQ(index.Find(0, [](uint32_t) { return true; }), HashIndex::kNone) << "a refused Reserve changes nothing";
}

// A 32-bit address space cannot hold the array for more than 2^26 entries:
// that is running out of memory, as the callers promise, not length_error.
#if SIZE_MAX <= UINT32_MAX
TEST(HashIndexLimitTest, AnArrayBeyondTheAddressSpaceIsOutOfMemory) {
  HashIndex index;
  EXPECT_THROW(index.Reserve((size_t{1} << 26) + 1), std::bad_alloc);
  EXPECT_THROW(index.Reserve(size_t{1} << 29), std::bad_alloc);
}
#endif  // a 64-bit address space holds it

// Debug builds stop a call that breaks its "must" with a message, instead of
// probing for ever or past the array.
#ifndef NDEBUG
TEST(HashIndexMustTest, BrokenConditionsAbortInDebugBuilds) {
  struct Misuse {
    const char* message;
    void (*run)();
  };
  const Misuse misuses[] = {
      {"HashIndex::Insert without reserved room",
       [] {
         HashIndex index;
         index.Insert(1, 0);
       }},
      // Reserve(1) gives the smallest array, 8 slots: room for 4 entries.
      {"HashIndex::Insert without reserved room",
       [] {
         HashIndex index;
         index.Reserve(1);
         for (uint32_t entry = 0; entry < 5; ++entry) index.Insert(entry + 1, entry);
       }},
      {"HashIndex::SlotOf of an entry not held under its hash",
       [] {
         HashIndex index;
         index.Reserve(4);
         index.Insert(1, 0);
         index.Erase(1, 7);
       }},
      {"HashIndex::SlotOf of an entry not held under its hash",
       [] {
         HashIndex index;
         index.Reserve(4);
         index.Insert(1, 0);
         index.Replace(9, 5, 6);
       }},
      {"HashIndex::SlotOf in an index without an array",
       [] {
         HashIndex index;
         index.Erase(1, 0);
       }},
  };
  for (const Misuse& misuse : misuses) EXPECT_DEATH(misuse.run(), misuse.message);
  const auto matchesAny = [](uint32_t) {
    return true;
  };
  HashIndex index;
  index.Reserve(4);
  index.Insert(1, 0);
  EXPECT_EQ(index.Find(1, matchesAny), 0u) << "correct use passes every check";
}
#endif  // NDEBUG: the checks exist in debug builds only

}  // namespace
