/*
 * Drives the manager class directly rather than through the exported functions, so that the tests
 * can count the loader's symbol lookups and force unloads to fail through the static test hooks.
 */
#include "plugin/plugin_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture_observer.h"
#include "fixture_paths.h"
#include "log_capture.h"

namespace {

using CommonDef::internal::CPluginManager;

long SymbolLookups() { return CommonDef::internal::DynamicLibrary::testHooks.symbolLookups.load(); }

class PluginManagerTest : public ::testing::Test {
 protected:
  // Runs before manager_ is destroyed, so its remaining unloads are real ones and the static hook
  // does not reach the next test.
  void TearDown() override { CommonDef::internal::DynamicLibrary::testHooks.failUnloads = false; }

  LogCapture log_;
  CPluginManager manager_;
};

TEST_F(PluginManagerTest, CachedLookupMakesNoSecondSymbolLookup) {
  ASSERT_EQ(manager_.RegisterPluginLibrary(3, kAlphaPath.c_str()), 1);
  const long start = SymbolLookups();
  void* const first = manager_.FindPluginFunction(3, "Plugin_Add");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager_.FindPluginFunction(3, "Plugin_Add"), first);
  EXPECT_EQ(SymbolLookups() - start, 1);
}

TEST_F(PluginManagerTest, FailedUnloadStillUnregisters) {
  ASSERT_EQ(manager_.RegisterPluginLibrary(3, kAlphaPath.c_str()), 1);
  CommonDef::internal::DynamicLibrary::testHooks.failUnloads = true;

  // The failed unload shows only in the log line: the result is still 1, and the identifier is
  // gone, so a second unregistration gives -1 and logs nothing.
  EXPECT_EQ(manager_.UnRegisterPluginLibrary(3), 1);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{UnloadFailureLine(kAlphaPath, 6)}));
  EXPECT_EQ(manager_.FindPluginFunction(3, "Plugin_Add"), nullptr);
  EXPECT_EQ(manager_.UnRegisterPluginLibrary(3), -1);
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
