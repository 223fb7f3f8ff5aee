// The exported plugin functions when memory runs out: each allocation of a
// call fails in turn (the program links the failing allocator), and each
// failure must give the documented failure result, let no exception out,
// and leave the handle as it was and usable.
//
// The program links the library's objects rather than the DLL: a Windows DLL
// takes its memory from the C++ runtime DLL, which this program's operator
// new does not replace.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "CommonDefPlugin.h"
#include "LogUtility.h"
#include "failing_call.h"
#include "failure_context.h"
#include "fixture_observer.h"

using failing_allocator::CallFailingAllocation;

namespace {

using AddFunction = int (*)(int, int);
using WhichFunction = int (*)();

const std::string kAlphaPath = FIXTURE_ALPHA_PATH;
const std::string kBetaPath = FIXTURE_BETA_PATH;
constexpr uint32_t kAlphaId = 1;
constexpr uint32_t kBetaId = 2;

// Counts the lines instead of keeping them: a sink that allocated would
// itself meet the failing allocation.
std::atomic<int> linesWritten{0};
void LOGUTILITY_CALL CountLine(void*, int, const char*, const char*) { linesWritten.fetch_add(1); }

// A handle holding Beta under kBetaId, so that every failure can be checked
// to leave the other entries of the table alone.
class PluginFunctionsAllocFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Kz_Set_Log_Sink(&CountLine, nullptr);
    ASSERT_NE(handle_, nullptr);
    ASSERT_NE(*handle_, nullptr);
    ASSERT_EQ(RegisterPluginLibrary(handle_, kBetaId, kBetaPath.c_str()), 1);
  }
  void TearDown() override {
    Free_KZ_PLUGIN_MANAGER(handle_);
    Kz_Set_Log_Sink(nullptr, nullptr);
  }

  int Which(uint32_t id) {
    const auto which = reinterpret_cast<WhichFunction>(FindPluginFunction(handle_, id, "Plugin_Which"));
    return which != nullptr ? which() : -1;
  }

  // Registers, resolves and unregisters Alpha: the handle still works.
  void ExpectAlphaRoundTrip() {
    ASSERT_EQ(RegisterPluginLibrary(handle_, kAlphaId, kAlphaPath.c_str()), 1) << "identifier 1 stayed taken";
    const auto add = reinterpret_cast<AddFunction>(FindPluginFunction(handle_, kAlphaId, "Plugin_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(UnRegisterPluginLibrary(handle_, kAlphaId), 1);
  }

  KZ_PLUGIN_MANAGER handle_ = Alloc_KZ_PLUGIN_MANAGER();
};

TEST_F(PluginFunctionsAllocFailureTest, FailedRegistrationLeavesTheTableAsItWas) {
  long failures = 0;
  for (long before = 0;; ++before) {
    const FailureContext context("allocation " + std::to_string(before) + " fails");
    const auto call =
        CallFailingAllocation(before, [&] { return RegisterPluginLibrary(handle_, kAlphaId, kAlphaPath.c_str()); });
    ASSERT_FALSE(call.threw);
    if (!call.allocationFailed) {
      EXPECT_EQ(call.result, 1);
      break;
    }
    ++failures;
    EXPECT_EQ(call.result, -1);
    EXPECT_EQ(FindPluginFunction(handle_, kAlphaId, "Plugin_Add"), nullptr);
    EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0) << "a library stayed loaded without an entry";
    EXPECT_EQ(Which(kBetaId), kBeta);
    ExpectAlphaRoundTrip();
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, kAlphaId), 1);
}

TEST_F(PluginFunctionsAllocFailureTest, FailedRegistrationOfATakenIdentifierKeepsItsEntry) {
  for (long before = 0;; ++before) {
    const FailureContext context("allocation " + std::to_string(before) + " fails");
    const auto call =
        CallFailingAllocation(before, [&] { return RegisterPluginLibrary(handle_, kBetaId, kAlphaPath.c_str()); });
    ASSERT_FALSE(call.threw);
    EXPECT_EQ(call.result, -1);
    EXPECT_EQ(Which(kBetaId), kBeta);
    EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
    if (!call.allocationFailed) break;
    ExpectAlphaRoundTrip();
  }
}

TEST_F(PluginFunctionsAllocFailureTest, FailedLookUpGivesNullAndALaterOneSucceeds) {
  ASSERT_EQ(RegisterPluginLibrary(handle_, kAlphaId, kAlphaPath.c_str()), 1);
  long failures = 0;
  for (long before = 0;; ++before) {
    const FailureContext context("allocation " + std::to_string(before) + " fails");
    // A fresh registration each time, so that the name is not cached yet.
    ASSERT_EQ(UnRegisterPluginLibrary(handle_, kAlphaId), 1);
    ASSERT_EQ(RegisterPluginLibrary(handle_, kAlphaId, kAlphaPath.c_str()), 1);
    const auto call =
        CallFailingAllocation(before, [&] { return FindPluginFunction(handle_, kAlphaId, "Plugin_Add"); });
    ASSERT_FALSE(call.threw);
    if (!call.allocationFailed) {
      EXPECT_NE(call.result, nullptr);
      break;
    }
    ++failures;
    EXPECT_EQ(call.result, nullptr);
    const auto add = reinterpret_cast<AddFunction>(FindPluginFunction(handle_, kAlphaId, "Plugin_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(20, 22), 42);
    EXPECT_EQ(Which(kBetaId), kBeta);
  }
  EXPECT_GT(failures, 0);
}

// The failure line of a missing name needs memory too.
TEST_F(PluginFunctionsAllocFailureTest, FailedLookUpOfAMissingNameGivesNull) {
  for (long before = 0;; ++before) {
    const FailureContext context("allocation " + std::to_string(before) + " fails");
    const int linesBefore = linesWritten.load();
    const auto call =
        CallFailingAllocation(before, [&] { return FindPluginFunction(handle_, kBetaId, "Plugin_Missing"); });
    ASSERT_FALSE(call.threw);
    EXPECT_EQ(call.result, nullptr);
    EXPECT_EQ(Which(kBetaId), kBeta);
    if (!call.allocationFailed) {
      EXPECT_EQ(linesWritten.load(), linesBefore + 1);
      break;
    }
  }
  const int linesBefore = linesWritten.load();
  EXPECT_EQ(FindPluginFunction(handle_, kBetaId, "Plugin_Missing"), nullptr);
  EXPECT_EQ(linesWritten.load(), linesBefore + 1) << "the log lock stayed held";
}

TEST_F(PluginFunctionsAllocFailureTest, UnregistrationNeedsNoMemory) {
  const auto call = CallFailingAllocation(0, [&] { return UnRegisterPluginLibrary(handle_, kBetaId); });
  EXPECT_FALSE(call.threw);
  EXPECT_FALSE(call.allocationFailed);
  EXPECT_EQ(call.result, 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
}

// Where the failing allocation reaches the manager's construction, the
// handle holds null and is refused like any empty cell.
TEST(PluginManagerAllocFailureTest, ManagerThatCannotBeMadeLeavesAnEmptyCell) {
  const auto call = CallFailingAllocation(0, [] { return Alloc_KZ_PLUGIN_MANAGER(); });
  ASSERT_FALSE(call.threw);
  ASSERT_NE(call.result, nullptr);
  if (call.allocationFailed) {
    EXPECT_EQ(*call.result, nullptr);
    EXPECT_EQ(RegisterPluginLibrary(call.result, kAlphaId, kAlphaPath.c_str()), -1);
  } else {
    EXPECT_NE(*call.result, nullptr);
  }
  Free_KZ_PLUGIN_MANAGER(call.result);
}

}  // namespace
