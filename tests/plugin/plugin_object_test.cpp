#include "plugin/plugin_object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "failure_context.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "loader_probe.h"
#include "log_capture.h"

namespace {

using CommonDef::internal::CPluginObject;
using AddFunction = int (*)(int, int);

// A cached lookup first, then the platform's, as the manager looks up.
void* Find(CPluginObject& object, const char* name) {
  const CPluginObject::EntryName entryName(name);
  if (void* const cached = object.FindCached(entryName)) return cached;
  return object.FindPluginFunction(entryName);
}

class PluginObjectTest : public ::testing::Test {
 protected:
  LogCapture log_;
};

// The object keeps a copy of the path: the caller's text may change.
TEST_F(PluginObjectTest, LoadsItsPathAndDestructionUnloads) {
  std::string path = kAlphaPath;
  CPluginObject::Owner object = CPluginObject::Make(path.c_str());
  ASSERT_NE(object, nullptr);
  path.assign(path.size(), 'x');
  EXPECT_EQ(object->GetPluginPath(), kAlphaPath);
  EXPECT_FALSE(object->Loaded());
  EXPECT_EQ(object->FindCached(CPluginObject::EntryName("Plugin_Add")), nullptr);

  ASSERT_EQ(object->RegisterPlugin(), 1);
  EXPECT_TRUE(object->Loaded());
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  const auto add = reinterpret_cast<AddFunction>(Find(*object, "Plugin_Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  object.reset();
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_TRUE(log_.Take().empty());
}

// A failed load is logged with the path as given and keeps it as the path.
TEST_F(PluginObjectTest, FailedLoadIsLoggedAndLoadsNothing) {
  struct Case {
    const char* label;
    const char* path;
    std::string shownPath;
    int error;
  };
  const Case cases[] = {
      {"null path", nullptr, "(null)", CommonDef::internal::DynamicLibrary::kInvalidArgument},
      {"empty path", "", "", CommonDef::internal::DynamicLibrary::kLibraryNotFound},
      {"no file at the path", FIXTURE_MISSING_PATH, FIXTURE_MISSING_PATH,
       CommonDef::internal::DynamicLibrary::kLibraryNotFound},
      {"text file", FIXTURE_TEXT_FILE_PATH, FIXTURE_TEXT_FILE_PATH, CommonDef::internal::DynamicLibrary::kNotLoadable},
  };
  for (const Case& c : cases) {
    const FailureContext context(c.label);
    CPluginObject::Owner object = CPluginObject::Make(c.path);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->RegisterPlugin(), -1);
    EXPECT_EQ(log_.Take(), (std::vector<LogLine>{LoadFailureLine(c.shownPath, c.error)}));
    EXPECT_EQ(object->GetPluginPath(), c.path != nullptr ? c.path : "");
    EXPECT_FALSE(object->Loaded());
    object.reset();
    EXPECT_TRUE(log_.Take().empty()) << "nothing to unload";
  }
}

TEST_F(PluginObjectTest, ResolvedNamesAreCachedAndMissesAreNot) {
  CPluginObject::Owner object = CPluginObject::Make(kAlphaPath.c_str());
  ASSERT_EQ(object->RegisterPlugin(), 1);
  const long addLookups = loader_probe::LookupsOf("Plugin_Add");
  const long missingLookups = loader_probe::LookupsOf("Plugin_Missing");

  void* const first = Find(*object, "Plugin_Add");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(object->FindCached(CPluginObject::EntryName(std::string("Plugin_Add").c_str())), first);
  EXPECT_EQ(Find(*object, "Plugin_Add"), first);
  EXPECT_EQ(loader_probe::LookupsOf("Plugin_Add") - addLookups, 1) << "the later lookups came from the cache";
  EXPECT_EQ(reinterpret_cast<AddFunction>(first)(20, 22), 42);

  EXPECT_EQ(Find(*object, "Plugin_Missing"), nullptr);
  EXPECT_EQ(Find(*object, "Plugin_Missing"), nullptr);
  EXPECT_EQ(loader_probe::LookupsOf("Plugin_Missing") - missingLookups, 2) << "every miss asks the loader again";

  const LogLine miss = MissingFunctionLine("Plugin_Missing", kAlphaPath, 127);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{miss, miss}));
}

TEST_F(PluginObjectTest, FailedUnloadIsLogged) {
  CPluginObject::Owner object = CPluginObject::Make(kAlphaPath.c_str());
  ASSERT_EQ(object->RegisterPlugin(), 1);
  ASSERT_NE(Find(*object, "Plugin_Add"), nullptr);
  {
    const loader_probe::FailingUnloads failing;
    object.reset();
  }
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{UnloadFailureLine(kAlphaPath, 6)}));
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1) << "the failed unload left the library loaded";
}

TEST_F(PluginObjectTest, DetachingKeepsTheLibraryAndItsAddresses) {
  CPluginObject::Owner object = CPluginObject::Make(kAlphaPath.c_str());
  ASSERT_EQ(object->RegisterPlugin(), 1);
  const auto add = reinterpret_cast<AddFunction>(Find(*object, "Plugin_Add"));
  object->DetachModule();
  object.reset();
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(1, 2), 3);
  EXPECT_TRUE(log_.Take().empty());
}

// While the load runs, the object is not loaded yet and has its path.
TEST_F(PluginObjectTest, DuringTheLoadTheObjectIsNotLoadedAndHasItsPath) {
  CPluginObject::Owner object = CPluginObject::Make(kAlphaPath.c_str());
  FixtureObserver_HoldLoads(1);
  int result = 0;
  std::thread loader([&] { result = object->RegisterPlugin(); });
  while (FixtureObserver_LoadsWaiting() == 0) std::this_thread::yield();

  EXPECT_FALSE(object->Loaded());
  EXPECT_EQ(object->GetPluginPath(), kAlphaPath);

  FixtureObserver_HoldLoads(0);
  loader.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(object->Loaded());
  EXPECT_NE(Find(*object, "Plugin_Add"), nullptr);
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
