// Makes each allocation of an operation fail in turn (the program links the
// failing allocator) and checks that the lock is free afterwards and
// that the table, its value index and the miss set are whole.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "channel_records.h"
#include "failing_allocator.h"
#include "guid/guid_table.h"
#include "literal_guid_table.h"

using failing_allocator::allocationsBeforeFailure;

namespace {

using CommonDef::internal::QsGuidManager;

// Values too long for a string's inline buffer, so that copies allocate.
const std::string kValue1(40, '1');
const std::string kValue2(40, '2');
const std::string kValue3(40, '3');

// Runs operation on a fresh manager prepared by setup, failing its first
// allocation, then its second, and so on until it completes; check runs
// after every failure. Returns how many failures were checked.
template <typename Setup, typename Operation, typename Check>
int FailEachAllocationInTurn(Setup setup, Operation operation, Check check) {
  for (long before = 0;; ++before) {
    QsGuidManager manager;
    setup(manager);
    bool failed = false;
    allocationsBeforeFailure = before;
    try {
      operation(manager);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    allocationsBeforeFailure = -1;
    if (!failed) return static_cast<int>(before);
    check(manager);
    if (::testing::Test::HasFatalFailure()) return static_cast<int>(before);
  }
}

void NoSetup(QsGuidManager&) {}

// Whether the text of a std::string comes from this program's operator new.
// On Windows the standard library's own DLL allocates it.
bool StringTextsFailHere() {
  allocationsBeforeFailure = 0;
  bool failed = false;
  try {
    std::string text(40, 'x');
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  allocationsBeforeFailure = -1;
  return failed;
}

TEST(QsGuidManagerAllocFailureTest, FailedTranslateLeavesTheMissSetAndTheLockFree) {
  const std::string key = std::string(40, 'k');
  const int failures = FailEachAllocationInTurn(
      NoSetup, [&](QsGuidManager& manager) { manager.Translate(key); },
      [&](QsGuidManager& manager) {
        manager.AddIdentity(key.c_str());
        EXPECT_FALSE(manager.HasResolvableMisses()) << "a failed Translate must not remember its key";
      });
  EXPECT_GE(failures, 1);
}

TEST(QsGuidManagerAllocFailureTest, FailedAnswerCopiesLeaveTheLockFree) {
  if (!StringTextsFailHere()) GTEST_SKIP() << "string texts are allocated outside this program";
  const auto load = [](QsGuidManager& manager) {
    ChannelRecords({{kValue1, "k"}}).LoadInto(manager);
  };
  const auto stillServes = [](QsGuidManager& manager) {
    EXPECT_EQ(manager.Translate("[QS]k"), kValue1);
    EXPECT_EQ(manager.ReverseTranslate(kValue1), "[QS]k");
  };
  EXPECT_GE(FailEachAllocationInTurn(
                load, [](QsGuidManager& manager) { manager.Translate("[QS]k"); }, stillServes),
            1);
  EXPECT_GE(FailEachAllocationInTurn(
                load, [&](QsGuidManager& manager) { manager.ReverseTranslate(kValue2); }, stillServes),
            1);
}

// A load that fails keeps the records applied before the failing one; the
// index must agree with the table whatever the point of failure.
TEST(QsGuidManagerAllocFailureTest, FailedLoadKeepsAWholePrefixOfItsRecords) {
  const std::vector<std::pair<std::string, std::string>> texts = {{kValue1, "a"}, {kValue2, "b"}, {kValue1, "c"},
                                                                  {kValue3, "a"}, {kValue2, "d"}, {kValue1, "b"}};
  // The first count of texts as records.
  const auto firstRecords = [&](size_t count) {
    ChannelRecords built(count);
    for (size_t i = 0; i < count; ++i) built.Set(i, texts[i].first, texts[i].second);
    return built;
  };
  const ChannelRecords records = firstRecords(texts.size());

  const auto sameAsLiteral = [&](QsGuidManager& manager, size_t applied) {
    LiteralGuidTable literal;
    firstRecords(applied).LoadInto(literal);
    for (const auto& [value, key] : texts) {
      if (manager.Translate("[QS]" + key) != literal.Translate("[QS]" + key)) return false;
      if (manager.ReverseTranslate(value) != literal.ReverseTranslate(value)) return false;
    }
    return true;
  };
  const int failures = FailEachAllocationInTurn(
      [](QsGuidManager& manager) {
        ChannelRecords({{"before", "z"}}).LoadInto(manager);
      },
      [&](QsGuidManager& manager) { records.LoadInto(manager); },
      [&](QsGuidManager& manager) {
        bool matched = false;
        for (size_t applied = 0; applied <= texts.size() && !matched; ++applied) {
          matched = sameAsLiteral(manager, applied);
        }
        EXPECT_TRUE(matched) << "the table is no prefix of the load";
      });
  EXPECT_GE(failures, static_cast<int>(texts.size()));
}

TEST(QsGuidManagerAllocFailureTest, FailedAddIdentityLeavesTheEntryAsItWas) {
  const std::string newKey(40, 'n');
  const auto load = [](QsGuidManager& manager) {
    ChannelRecords({{kValue1, "k"}, {kValue1, "m"}}).LoadInto(manager);
  };
  const auto unchanged = [&](QsGuidManager& manager) {
    EXPECT_EQ(manager.Translate("[QS]k"), kValue1);
    EXPECT_EQ(manager.ReverseTranslate(kValue1), "[QS]k");
    EXPECT_EQ(manager.ReverseTranslate(newKey), newKey);
    EXPECT_EQ(manager.Translate(newKey), newKey);
  };
  EXPECT_GE(FailEachAllocationInTurn(
                load, [&](QsGuidManager& manager) { manager.AddIdentity(newKey.c_str()); }, unchanged),
            1);
  // Replacing a short value by a long one allocates the new text.
  const std::string longKey = "[QS]" + std::string(40, 'x');
  const auto loadShort = [&](QsGuidManager& manager) {
    ChannelRecords({{"short", std::string(40, 'x')}}).LoadInto(manager);
  };
  FailEachAllocationInTurn(
      loadShort, [&](QsGuidManager& manager) { manager.AddIdentity(longKey.c_str()); },
      [&](QsGuidManager& manager) {
        EXPECT_EQ(manager.Translate(longKey), "short");
        EXPECT_EQ(manager.ReverseTranslate("short"), longKey);
        EXPECT_EQ(manager.ReverseTranslate(longKey), longKey);
      });
}

}  // namespace
