/*
 * Takes a single plugin object through loading, lookup, unloading and detaching, with no manager
 * table around it. Results are checked against the captured log lines, the observer's count of
 * live fixture libraries and the loader's count of symbol lookups. Taking the log also empties it,
 * so each check covers only the lines written since the one before. The last test holds a load
 * open on a second thread to see the object halfway through a registration.
 */
#include "plugin/plugin_object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fixture_observer.h"
#include "fixture_paths.h"
#include "log_capture.h"

namespace {

using CommonDef::internal::CPluginObject;
using AddFunction = int (*)(int, int);
using WhichFunction = int (*)();

// The counter is shared by the whole program, so callers compare the difference from a start value
// and not the total.
long SymbolLookups() { return CommonDef::internal::DynamicLibrary::testHooks.symbolLookups.load(); }

class PluginObjectTest : public ::testing::Test {
 protected:
  // Runs before object_ is destroyed, so the destructor's unload is a real one again.
  void TearDown() override { CommonDef::internal::DynamicLibrary::testHooks.failUnloads = false; }

  LogCapture log_;
  CPluginObject object_;
};

TEST_F(PluginObjectTest, EmptyObjectFindsNothingAndUnregistersQuietly) {
  EXPECT_EQ(object_.FindPluginFunction("Plugin_Add"), nullptr);
  EXPECT_EQ(object_.FindPluginFunction(nullptr), nullptr);
  // With nothing loaded this still gives 1, unlike the manager, which answers -1 for an identifier
  // it does not hold.
  EXPECT_EQ(object_.UnRegisterPlugin(), 1);
  EXPECT_EQ(object_.UnRegisterPlugin(), 1);
  EXPECT_EQ(object_.GetPluginPath(), "");
  EXPECT_TRUE(log_.Take().empty());
}

// A failed load is logged with the path as given, keeps that path stored,
// and leaves the object ready for another try.
TEST_F(PluginObjectTest, FailedLoadKeepsThePathAndAllowsAnotherTry) {
  struct Case {
    const char* label;
    const char* path;
    // Differs from path only for null, which the log line shows as "(null)" while the stored path
    // stays empty.
    std::string shownPath;
    int error;
  };
  const Case cases[] = {
      {"null path", nullptr, "(null)", CommonDef::internal::DynamicLibrary::kInvalidArgument},
      {"no file at the path", FIXTURE_MISSING_PATH, FIXTURE_MISSING_PATH,
       CommonDef::internal::DynamicLibrary::kLibraryNotFound},
      {"text file", FIXTURE_TEXT_FILE_PATH, FIXTURE_TEXT_FILE_PATH, CommonDef::internal::DynamicLibrary::kNotLoadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a fresh object: the previous one ended loaded, and a loaded object returns 1
    // without trying the new path.
    CPluginObject object;
    EXPECT_EQ(object.RegisterPlugin(c.path), -1);
    EXPECT_EQ(log_.Take(), (std::vector<LogLine>{LoadFailureLine(c.shownPath, c.error)}));
    EXPECT_EQ(object.GetPluginPath(), c.path != nullptr ? c.path : "");
    EXPECT_EQ(object.FindPluginFunction("Plugin_Add"), nullptr);

    EXPECT_EQ(object.RegisterPlugin(kAlphaPath.c_str()), 1);
    EXPECT_NE(object.FindPluginFunction("Plugin_Add"), nullptr);
    EXPECT_TRUE(log_.Take().empty());
  }
}

TEST_F(PluginObjectTest, RegisteringALoadedObjectOnlyReplacesThePath) {
  ASSERT_EQ(object_.RegisterPlugin(kAlphaPath.c_str()), 1);
  // Succeeds without loading Beta: Plugin_Which still answers for Alpha although the stored path
  // now names Beta.
  EXPECT_EQ(object_.RegisterPlugin(kBetaPath.c_str()), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
  EXPECT_EQ(object_.GetPluginPath(), kBetaPath);
  const auto which = reinterpret_cast<WhichFunction>(object_.FindPluginFunction("Plugin_Which"));
  ASSERT_NE(which, nullptr);
  EXPECT_EQ(which(), kAlpha);

  // Null is no error once a module is loaded, and it leaves the stored path alone.
  EXPECT_EQ(object_.RegisterPlugin(nullptr), 1);
  EXPECT_EQ(object_.GetPluginPath(), kBetaPath);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(PluginObjectTest, ResolvedNamesAreCachedAndMissesAreNot) {
  ASSERT_EQ(object_.RegisterPlugin(kAlphaPath.c_str()), 1);
  const long start = SymbolLookups();

  void* const first = object_.FindPluginFunction("Plugin_Add");
  ASSERT_NE(first, nullptr);
  // The temporary string holds the same name at another address, so a cache keyed on the pointer
  // instead of the characters would miss here.
  EXPECT_EQ(object_.FindPluginFunction(std::string("Plugin_Add").c_str()), first);
  EXPECT_EQ(SymbolLookups() - start, 1) << "the second lookup came from the cache";
  EXPECT_EQ(reinterpret_cast<AddFunction>(first)(20, 22), 42);

  EXPECT_EQ(object_.FindPluginFunction("Plugin_Missing"), nullptr);
  EXPECT_EQ(object_.FindPluginFunction("Plugin_Missing"), nullptr);
  // One lookup for Plugin_Add and two for the misses make 3; the null name below never reaches the
  // loader, so the count stays there and no third line is logged.
  EXPECT_EQ(SymbolLookups() - start, 3) << "every miss asks the loader again";
  EXPECT_EQ(object_.FindPluginFunction(nullptr), nullptr);
  EXPECT_EQ(SymbolLookups() - start, 3);

  const LogLine miss = MissingFunctionLine("Plugin_Missing", kAlphaPath, 127);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{miss, miss}));
}

TEST_F(PluginObjectTest, UnregisterEmptiesCacheAndPathAndUnloads) {
  ASSERT_EQ(object_.RegisterPlugin(kAlphaPath.c_str()), 1);
  ASSERT_NE(object_.FindPluginFunction("Plugin_Add"), nullptr);

  EXPECT_EQ(object_.UnRegisterPlugin(), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_EQ(object_.GetPluginPath(), "");
  EXPECT_EQ(object_.FindPluginFunction("Plugin_Add"), nullptr);
  EXPECT_EQ(object_.UnRegisterPlugin(), 1);

  // The cache was emptied with the unload: the next module is asked afresh.
  ASSERT_EQ(object_.RegisterPlugin(kAlphaPath.c_str()), 1);
  const long start = SymbolLookups();
  EXPECT_NE(object_.FindPluginFunction("Plugin_Add"), nullptr);
  // A difference of 0 would mean that the address came from the cache of the module already
  // unloaded.
  EXPECT_EQ(SymbolLookups() - start, 1);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(PluginObjectTest, FailedUnloadIsLoggedAndStillDropsTheModule) {
  ASSERT_EQ(object_.RegisterPlugin(kAlphaPath.c_str()), 1);
  CommonDef::internal::DynamicLibrary::testHooks.failUnloads = true;

  EXPECT_EQ(object_.UnRegisterPlugin(), 1);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{UnloadFailureLine(kAlphaPath, 6)}));
  EXPECT_EQ(object_.FindPluginFunction("Plugin_Add"), nullptr);
  EXPECT_EQ(object_.GetPluginPath(), "");
  // The hook still makes unloads fail, so the empty log shows that the module was dropped the
  // first time and is not unloaded again.
  EXPECT_EQ(object_.UnRegisterPlugin(), 1);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(PluginObjectTest, DestructionUnloadsAndDetachingKeepsTheLibrary) {
  {
    CPluginObject object;
    ASSERT_EQ(object.RegisterPlugin(kAlphaPath.c_str()), 1);
    EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  }
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);

  AddFunction add = nullptr;
  {
    CPluginObject object;
    ASSERT_EQ(object.RegisterPlugin(kAlphaPath.c_str()), 1);
    add = reinterpret_cast<AddFunction>(object.FindPluginFunction("Plugin_Add"));
    // Gives up the module without unloading it, so the destructor at the end of this block leaves
    // Alpha loaded and add callable.
    object.DetachModule();
  }
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(1, 2), 3);
}

// A lookup while the first load runs sees no module; the path is stored
// before the load starts.
TEST_F(PluginObjectTest, LookupDuringTheLoadSeesNoModule) {
  FixtureObserver_HoldLoads(1);
  int result = 0;
  // The thread writes result without a lock, so it may be read only after the join.
  std::thread loader([&] { result = object_.RegisterPlugin(kAlphaPath.c_str()); });
  while (FixtureObserver_LoadsWaiting() == 0) std::this_thread::yield();

  // Returns null without waiting for the load, which cannot end until this thread lets it go.
  EXPECT_EQ(object_.FindPluginFunction("Plugin_Add"), nullptr);
  EXPECT_EQ(object_.GetPluginPath(), kAlphaPath);

  // Must come before the join, since the loader thread cannot finish while loads are held.
  FixtureObserver_HoldLoads(0);
  loader.join();
  EXPECT_EQ(result, 1);
  EXPECT_NE(object_.FindPluginFunction("Plugin_Add"), nullptr);
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
