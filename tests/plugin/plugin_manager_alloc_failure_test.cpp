// Makes each allocation of RegisterPluginLibrary fail in turn (the program
// links the failing allocator) and checks that the manager stays whole:
// the identifier is free again and registers, resolves and unregisters.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "failing_allocator.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "plugin/plugin_manager.h"

using failing_allocator::allocationsBeforeFailure;

namespace {

using CommonDef::internal::CPluginManager;

TEST(PluginManagerAllocFailureTest, FailedRegistrationLeavesNoEntryBehind) {
  ASSERT_GT(kAlphaPath.size(), sizeof(std::string)) << "the path must be too long for the inline buffer";
  CPluginManager manager;
  long failures = 0;
  for (long before = 0;; ++before) {
    SCOPED_TRACE("allocation " + std::to_string(before) + " fails");
    allocationsBeforeFailure = before;
    int result = 0;
    try {
      result = manager.RegisterPluginLibrary(1, kAlphaPath.c_str());
    } catch (const std::bad_alloc&) {
      result = -1;
    }
    const bool failureHappened = allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    if (!failureHappened) {
      EXPECT_EQ(result, 1);
      break;
    }
    ++failures;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(manager.FindPluginFunction(1, "Plugin_Add"), nullptr);
    ASSERT_EQ(manager.RegisterPluginLibrary(1, kAlphaPath.c_str()), 1) << "identifier 1 stayed taken";
    EXPECT_NE(manager.FindPluginFunction(1, "Plugin_Add"), nullptr);
    ASSERT_EQ(manager.UnRegisterPluginLibrary(1), 1);
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(manager.UnRegisterPluginLibrary(1), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
}

}  // namespace
