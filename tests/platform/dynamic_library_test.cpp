#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include "failure_context.h"
#include "fixture_observer.h"
#include "loader_probe.h"

namespace {

using namespace CommonDef::internal::DynamicLibrary;

using AddFunction = int (*)(int, int);

TEST(DynamicLibraryTest, LoadsResolvesAndUnloads) {
  ASSERT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  const Handle module = Load(FIXTURE_ALPHA_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);

  const auto add = reinterpret_cast<AddFunction>(FindSymbol(module, "Plugin_Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  EXPECT_TRUE(Unload(module));
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
}

TEST(DynamicLibraryTest, FailedLoadsTellWhatWentWrong) {
  struct Case {
    const char* label;
    const char* path;
    int error;
  };
  const Case cases[] = {
      {"null path", nullptr, kInvalidArgument},
      {"empty path", "", kLibraryNotFound},
      {"no file at the path", FIXTURE_MISSING_PATH, kLibraryNotFound},
      {"bare name that the search does not find", FIXTURE_MISSING_BARE_NAME, kLibraryNotFound},
      {"text file named like a library", FIXTURE_TEXT_FILE_PATH, kNotLoadable},
  };
  for (const Case& c : cases) {
    const FailureContext context(c.label);
    const Handle module = Load(c.path);
    const int error = LastError();
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(DynamicLibraryTest, FailedLookupsTellWhatWentWrong) {
  const Handle module = Load(FIXTURE_ALPHA_PATH);
  ASSERT_NE(module, nullptr);

  EXPECT_EQ(FindSymbol(module, "Plugin_Missing"), nullptr);
  EXPECT_EQ(LastError(), kSymbolNotFound);
  EXPECT_EQ(FindSymbol(module, "plugin_add"), nullptr) << "names match case-sensitively";
  EXPECT_EQ(LastError(), kSymbolNotFound);
  EXPECT_EQ(FindSymbol(module, nullptr), nullptr);
  EXPECT_EQ(LastError(), kInvalidArgument);
  EXPECT_EQ(FindSymbol(nullptr, "Plugin_Add"), nullptr);
  EXPECT_EQ(LastError(), kInvalidHandle);
  EXPECT_FALSE(Unload(nullptr));
  EXPECT_EQ(LastError(), kInvalidHandle);

  EXPECT_TRUE(Unload(module));
}

// The probe that the plugin tests watch the loader with sees its calls.
TEST(DynamicLibraryTest, LoaderProbeCountsLookupsAndFailsUnloads) {
  const Handle module = Load(FIXTURE_ALPHA_PATH);
  ASSERT_NE(module, nullptr);

  const long adds = loader_probe::LookupsOf("Plugin_Add");
  const long misses = loader_probe::LookupsOf("Plugin_Missing");
  FindSymbol(module, "Plugin_Add");
  FindSymbol(module, "Plugin_Missing");
  FindSymbol(module, "Plugin_Missing");
  EXPECT_EQ(loader_probe::LookupsOf("Plugin_Add") - adds, 1);
  EXPECT_EQ(loader_probe::LookupsOf("Plugin_Missing") - misses, 2);

  bool unloaded = true;
  int error = 0;
  {
    const loader_probe::FailingUnloads failing;
    unloaded = Unload(module);
    error = LastError();
  }
  EXPECT_FALSE(unloaded);
  EXPECT_EQ(error, kInvalidHandle);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1) << "a failed unload leaves the library loaded";

  EXPECT_TRUE(Unload(module));
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
}

}  // namespace
