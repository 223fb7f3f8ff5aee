#include "CommonDef.h"

#ifdef _WIN32
#  include <windows.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "failure_context.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "log_capture.h"

namespace {

using AddFunction = int (*)(int, int);
using WhichFunction = int (*)();

int Which(KZ_PLUGIN_MANAGER handle, uint32_t id) {
  const auto which = reinterpret_cast<WhichFunction>(FindPluginFunction(handle, id, "Plugin_Which"));
  return which != nullptr ? which() : -1;
}

class PluginFunctionsTest : public ::testing::Test {
 protected:
  void TearDown() override { Free_KZ_PLUGIN_MANAGER(handle_); }

  LogCapture log_;
  KZ_PLUGIN_MANAGER handle_ = Alloc_KZ_PLUGIN_MANAGER();
};

TEST(PluginFunctionsNoManagerTest, NullHandleAndEmptyCellAreRefused) {
  LogCapture log;
  void* emptyCell = nullptr;
  for (KZ_PLUGIN_MANAGER handle : {static_cast<KZ_PLUGIN_MANAGER>(nullptr), &emptyCell}) {
    const FailureContext context(handle == nullptr ? "null handle" : "cell holding null");
    EXPECT_EQ(RegisterPluginLibrary(handle, 1, kAlphaPath.c_str()), -1);
    EXPECT_EQ(UnRegisterPluginLibrary(handle, 1), -1);
    EXPECT_EQ(FindPluginFunction(handle, 1, "Plugin_Add"), nullptr);
  }
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  Free_KZ_PLUGIN_MANAGER(nullptr);

  // The library takes its cells with malloc; one that holds null is released.
  auto cell = static_cast<KZ_PLUGIN_MANAGER>(std::malloc(sizeof(void*)));
  *cell = nullptr;
  Free_KZ_PLUGIN_MANAGER(cell);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(PluginFunctionsTest, RegisterLookUpAndUnregister) {
  ASSERT_NE(handle_, nullptr);
  ASSERT_NE(*handle_, nullptr);
  EXPECT_EQ(RegisterPluginLibrary(handle_, 7, kAlphaPath.c_str()), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  const auto add = reinterpret_cast<AddFunction>(FindPluginFunction(handle_, 7, "Plugin_Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(40, 2), 42);
  EXPECT_EQ(FindPluginFunction(handle_, 8, "Plugin_Add"), nullptr) << "an identifier never registered";

  EXPECT_EQ(UnRegisterPluginLibrary(handle_, 7), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_EQ(FindPluginFunction(handle_, 7, "Plugin_Add"), nullptr);
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, 7), -1);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(PluginFunctionsTest, FailedLoadLeavesTheIdentifierFree) {
  struct Case {
    const char* label;
    const char* path;
    const char* shownPath;
    int error;
  };
  const Case cases[] = {
      {"null path", nullptr, "(null)", 87},
      {"no file at the path", FIXTURE_MISSING_PATH, FIXTURE_MISSING_PATH, 126},
      {"text file", FIXTURE_TEXT_FILE_PATH, FIXTURE_TEXT_FILE_PATH, 193},
  };
  for (const Case& c : cases) {
    const FailureContext context(c.label);
    EXPECT_EQ(RegisterPluginLibrary(handle_, 9, c.path), -1);
    EXPECT_EQ(log_.Take(), (std::vector<LogLine>{LoadFailureLine(c.shownPath, c.error)}));
    EXPECT_EQ(UnRegisterPluginLibrary(handle_, 9), -1);
    EXPECT_EQ(RegisterPluginLibrary(handle_, 9, kAlphaPath.c_str()), 1);
    EXPECT_EQ(UnRegisterPluginLibrary(handle_, 9), 1);
    EXPECT_TRUE(log_.Take().empty());
  }
}

TEST_F(PluginFunctionsTest, LookupOfAMissingNameIsLoggedEveryTime) {
  ASSERT_EQ(RegisterPluginLibrary(handle_, 7, kAlphaPath.c_str()), 1);
  EXPECT_EQ(FindPluginFunction(handle_, 7, "Plugin_Missing"), nullptr);
  EXPECT_EQ(FindPluginFunction(handle_, 7, "Plugin_Missing"), nullptr);
  EXPECT_EQ(FindPluginFunction(handle_, 7, nullptr), nullptr);
  const LogLine miss = MissingFunctionLine("Plugin_Missing", kAlphaPath, 127);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{miss, miss}));
}

// Only what the plugin itself defines is found: not the names of the
// libraries it depends on (the observer, the C library), as on Windows.
TEST_F(PluginFunctionsTest, NamesThePluginDoesNotDefineAreNotFound) {
  ASSERT_EQ(RegisterPluginLibrary(handle_, 7, kAlphaPath.c_str()), 1);
  for (const char* name : {"malloc", "system", "dlopen", "LoadLibraryA", "FixtureObserver_LiveCount"}) {
    EXPECT_EQ(FindPluginFunction(handle_, 7, name), nullptr) << name;
    EXPECT_EQ(log_.Take(), (std::vector<LogLine>{MissingFunctionLine(name, kAlphaPath, 127)}));
  }
  EXPECT_NE(FindPluginFunction(handle_, 7, "Plugin_Which"), nullptr);
  EXPECT_TRUE(log_.Take().empty());
}

// A library planted in the folder a host runs in is not what a bare name
// loads. On Linux the library's run path must hold no empty element (the
// loader would read it as the current directory); on Windows the default
// search tries the current directory, so a careful host narrows the search
// first, as CommonDefPlugin.h advises.
TEST_F(PluginFunctionsTest, BareNameIsNotLoadedFromTheCurrentDirectory) {
  namespace fs = std::filesystem;
  const fs::path planted = fs::temp_directory_path() / ("commondef_planted_" + std::to_string(std::random_device()()));
  fs::create_directory(planted);
  const std::string name = "fixture_planted" + fs::path(kAlphaPath).extension().string();
  fs::copy_file(kAlphaPath, planted / name);
  const fs::path started = fs::current_path();
  fs::current_path(planted);
#ifdef _WIN32
  ASSERT_TRUE(SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
#endif
  const int registered = RegisterPluginLibrary(handle_, 7, name.c_str());
  fs::current_path(started);
  UnRegisterPluginLibrary(handle_, 7);
  fs::remove_all(planted);

  EXPECT_EQ(registered, -1) << "loaded " << name << " from the current directory";
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{LoadFailureLine(name, 126)}));
}

// The Windows loader holds a path as a counted UTF-16 string and cuts one
// beyond 32,767 characters to its length modulo 65,536: this path would load
// Beta, named at its start. It is refused before the loader sees it.
TEST_F(PluginFunctionsTest, OverlongPathIsRefusedBeforeTheLoader) {
#ifndef _WIN32
  GTEST_SKIP() << "the POSIX loader refuses such a path itself (ENAMETOOLONG)";
#endif
  std::string path = kBetaPath + "\\";
  while (path.size() < 65536 + kBetaPath.size() - 12) path += "a\\";
  path.resize(65536 + kBetaPath.size() - 12, 'a');
  path += "\\trusted.dll";
  ASSERT_EQ(path.size() % 65536, kBetaPath.size());

  EXPECT_EQ(RegisterPluginLibrary(handle_, 7, path.c_str()), -1);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{LoadFailureLine(path, 206)}));
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, 7), -1);
}

// Identifiers are any 32-bit values; the line shows them through "%d".
struct IdCase {
  const char* name;
  uint32_t id;
  uint32_t other;
  int shownId;
};

void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class DuplicateIdTest : public PluginFunctionsTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DuplicateIdTest, SecondRegistrationIsRefusedAndTheFirstStays) {
  const IdCase& c = GetParam();
  ASSERT_EQ(RegisterPluginLibrary(handle_, c.id, kAlphaPath.c_str()), 1);
  EXPECT_EQ(RegisterPluginLibrary(handle_, c.id, kBetaPath.c_str()), -1);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{DuplicateIdLine(c.shownId, kAlphaPath)}));
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
  EXPECT_EQ(Which(handle_, c.id), kAlpha);

  // The neighbouring extreme identifier is a separate entry.
  ASSERT_EQ(RegisterPluginLibrary(handle_, c.other, kBetaPath.c_str()), 1);
  EXPECT_EQ(Which(handle_, c.other), kBeta);
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, c.id), 1);
  EXPECT_EQ(Which(handle_, c.other), kBeta);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_TRUE(log_.Take().empty());
}

INSTANTIATE_TEST_SUITE_P(ExtremeIds, DuplicateIdTest,
                         ::testing::Values(IdCase{"Zero", 0u, 4294967295u, 0},
                                           IdCase{"AllBitsSet", 4294967295u, 0u, -1}),
                         [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// Freeing the handle releases the manager and its plugin objects but leaves
// their libraries loaded, so addresses fetched earlier stay callable.
TEST_F(PluginFunctionsTest, FreeKeepsLibrariesLoadedAndAddressesCallable) {
  ASSERT_EQ(RegisterPluginLibrary(handle_, 1, kAlphaPath.c_str()), 1);
  ASSERT_EQ(RegisterPluginLibrary(handle_, 2, kBetaPath.c_str()), 1);
  const auto add = reinterpret_cast<AddFunction>(FindPluginFunction(handle_, 1, "Plugin_Add"));
  const auto which = reinterpret_cast<WhichFunction>(FindPluginFunction(handle_, 2, "Plugin_Which"));
  ASSERT_NE(add, nullptr);
  ASSERT_NE(which, nullptr);

  Free_KZ_PLUGIN_MANAGER(handle_);
  handle_ = nullptr;

  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 1);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(which(), kBeta);
  EXPECT_TRUE(log_.Take().empty());
}

// Holds the alpha plugin's load inside its static constructor, so that the
// test can act on the identifier while it is Loading. Nothing here may call
// the platform loader before the load is let go.
class LoadingStateTest : public PluginFunctionsTest {
 protected:
  void StartHeldRegistration(uint32_t id) {
    FixtureObserver_HoldLoads(1);
    registration_ = std::thread([this, id] { result_ = RegisterPluginLibrary(handle_, id, kAlphaPath.c_str()); });
    while (FixtureObserver_LoadsWaiting() == 0) std::this_thread::yield();
  }

  int FinishHeldRegistration() {
    FixtureObserver_HoldLoads(0);
    registration_.join();
    return result_;
  }

  std::thread registration_;
  int result_ = 0;
};

TEST_F(LoadingStateTest, LookupAndSecondRegistrationDuringTheLoad) {
  StartHeldRegistration(5);
  EXPECT_EQ(FindPluginFunction(handle_, 5, "Plugin_Add"), nullptr);
  EXPECT_EQ(RegisterPluginLibrary(handle_, 5, kBetaPath.c_str()), -1);
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{DuplicateIdLine(5, kAlphaPath)}));

  EXPECT_EQ(FinishHeldRegistration(), 1);
  EXPECT_EQ(Which(handle_, 5), kAlpha);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
}

// The unregistration wins: it removes the identifier at once, and the
// interrupted registration unloads what it loaded and fails.
TEST_F(LoadingStateTest, UnregistrationDuringTheLoadWins) {
  StartHeldRegistration(5);
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, 5), 1);
  EXPECT_EQ(FindPluginFunction(handle_, 5, "Plugin_Add"), nullptr);
  EXPECT_EQ(UnRegisterPluginLibrary(handle_, 5), -1);

  EXPECT_EQ(FinishHeldRegistration(), -1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  EXPECT_EQ(FindPluginFunction(handle_, 5, "Plugin_Add"), nullptr);
  EXPECT_EQ(RegisterPluginLibrary(handle_, 5, kAlphaPath.c_str()), 1);
  EXPECT_TRUE(log_.Take().empty());
}

// Many threads register, unregister and look up the same few identifiers.
// Afterwards no library may be loaded without an entry, and every line must
// be one of the plugin lines.
TEST_F(PluginFunctionsTest, ConcurrentCallsOnTheSameIdentifiers) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 400;
  constexpr uint32_t kIds[] = {0, 1, 4294967295u};
  std::atomic<int> unexpectedResults{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t) + 1);
      for (int call = 0; call < kCallsPerThread; ++call) {
        const uint32_t id = kIds[random() % 3];
        int result = 1;
        switch (random() % 6) {
          case 0: result = RegisterPluginLibrary(handle_, id, kAlphaPath.c_str()); break;
          case 1: result = RegisterPluginLibrary(handle_, id, FIXTURE_MISSING_PATH); break;
          case 2: result = UnRegisterPluginLibrary(handle_, id); break;
          case 3: FindPluginFunction(handle_, id, "Plugin_Missing"); break;
          default: FindPluginFunction(handle_, id, "Plugin_Add"); break;
        }
        if (result != 1 && result != -1) ++unexpectedResults;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpectedResults.load(), 0);

  for (uint32_t id : kIds) UnRegisterPluginLibrary(handle_, id);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);

  const std::set<std::string> locations = {"CPluginObject::RegisterPlugin", "CPluginObject::FindPluginFunction",
                                           "CPluginManager::RegisterPluginLibrary"};
  for (const LogLine& line : log_.Take()) {
    EXPECT_EQ(line.level, 300);
    EXPECT_EQ(locations.count(line.location), 1u) << line;
    EXPECT_EQ(line.message.back(), '\n') << line;
  }
}

}  // namespace
