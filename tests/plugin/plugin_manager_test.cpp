#include "plugin/plugin_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failure_context.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "loader_probe.h"
#include "log_capture.h"
#include "watchdog.h"

namespace {

using CommonDef::internal::CPluginManager;

class PluginManagerTest : public ::testing::Test {
 protected:
  LogCapture log_;
  CPluginManager manager_;
};

TEST_F(PluginManagerTest, CachedLookupMakesNoSecondSymbolLookup) {
  ASSERT_EQ(manager_.RegisterPluginLibrary(3, kAlphaPath.c_str()), 1);
  const long start = loader_probe::LookupsOf("Plugin_Add");
  void* const first = manager_.FindPluginFunction(3, "Plugin_Add");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager_.FindPluginFunction(3, "Plugin_Add"), first);
  EXPECT_EQ(loader_probe::LookupsOf("Plugin_Add") - start, 1);
}

TEST_F(PluginManagerTest, FailedUnloadStillUnregisters) {
  ASSERT_EQ(manager_.RegisterPluginLibrary(3, kAlphaPath.c_str()), 1);
  {
    const loader_probe::FailingUnloads failing;
    EXPECT_EQ(manager_.UnRegisterPluginLibrary(3), 1);
  }
  EXPECT_EQ(log_.Take(), (std::vector<LogLine>{UnloadFailureLine(kAlphaPath, 6)}));
  EXPECT_EQ(manager_.FindPluginFunction(3, "Plugin_Add"), nullptr);
  EXPECT_EQ(manager_.UnRegisterPluginLibrary(3), -1);
  EXPECT_TRUE(log_.Take().empty());
}

// For every line it receives, calls the manager on a thread of its own and
// waits for it: a registration (the manager's lock held exclusively) and
// lookups of names not yet cached (the lock held shared, then the cache lock
// of an object, that of the line's identifier included, exclusively). A hold
// of the library kept while the sink runs would keep that thread waiting for
// ever. None of the calls fails, since a line of the caller's would wait for
// this sink to return.
class SinkThatCallsIn {
 public:
  SinkThatCallsIn(CPluginManager& manager, uint32_t lineId) : manager_(manager), lineId_(lineId) {
    Kz_Set_Log_Sink(&SinkThatCallsIn::Receive, this);
  }
  ~SinkThatCallsIn() { Kz_Set_Log_Sink(nullptr, nullptr); }
  SinkThatCallsIn(const SinkThatCallsIn&) = delete;
  SinkThatCallsIn& operator=(const SinkThatCallsIn&) = delete;

  static constexpr uint32_t kFirstCallerId = 100;

  const std::vector<LogLine>& Lines() const { return lines_; }
  int FailedCalls() const { return failedCalls_; }

 private:
  static void LOGUTILITY_CALL Receive(void* context, int level, const char* location, const char* message) {
    auto* self = static_cast<SinkThatCallsIn*>(context);
    std::thread caller([self] { self->CallIn(); });
    caller.join();
    self->lines_.push_back({level, location, message});
  }

  void CallIn() {
    const uint32_t callerId = kFirstCallerId + static_cast<uint32_t>(lines_.size());
    const bool fine = manager_.RegisterPluginLibrary(callerId, kAlphaPath.c_str()) == 1 &&
                      manager_.FindPluginFunction(callerId, "Plugin_Add") != nullptr;
    if (!fine) ++failedCalls_;
    // Null where the line's identifier has no library (any more).
    static_cast<void>(manager_.FindPluginFunction(lineId_, "Plugin_Which"));
  }

  CPluginManager& manager_;
  const uint32_t lineId_;
  std::vector<LogLine> lines_;
  int failedCalls_ = 0;
};

// Every failure line, written while the sink waits for another thread's
// calls on the same manager; the lines stay as they were.
TEST(PluginManagerLogTest, NoLockIsHeldWhileTheSinkRuns) {
  constexpr uint32_t kId = 3;
  struct Case {
    const char* what;
    std::function<void(CPluginManager&)> prepare;
    std::function<void(CPluginManager&)> fail;
    LogLine line;
  };
  auto registerAlpha = [](CPluginManager& manager) {
    ASSERT_EQ(manager.RegisterPluginLibrary(kId, kAlphaPath.c_str()), 1);
  };
  const std::vector<Case> cases = {
      {"a registered identifier", registerAlpha,
       [](CPluginManager& manager) { EXPECT_EQ(manager.RegisterPluginLibrary(kId, kBetaPath.c_str()), -1); },
       DuplicateIdLine(kId, kAlphaPath)},
      {"a failed load", [](CPluginManager&) {},
       [](CPluginManager& manager) { EXPECT_EQ(manager.RegisterPluginLibrary(kId, FIXTURE_MISSING_PATH), -1); },
       LoadFailureLine(FIXTURE_MISSING_PATH, 126)},
      {"a missing function", registerAlpha,
       [](CPluginManager& manager) { EXPECT_EQ(manager.FindPluginFunction(kId, "Plugin_Missing"), nullptr); },
       MissingFunctionLine("Plugin_Missing", kAlphaPath, 127)},
      {"a failed unload", registerAlpha,
       [](CPluginManager& manager) {
         const loader_probe::FailingUnloads failing;
         EXPECT_EQ(manager.UnRegisterPluginLibrary(kId), 1);
       },
       UnloadFailureLine(kAlphaPath, 6)},
  };
  for (const Case& c : cases) {
    const FailureContext context(c.what);
    CPluginManager manager;
    c.prepare(manager);
    {
      const Watchdog watchdog(c.what);
      SinkThatCallsIn sink(manager, kId);
      c.fail(manager);
      EXPECT_EQ(sink.Lines(), (std::vector<LogLine>{c.line}));
      EXPECT_EQ(sink.FailedCalls(), 0);
    }
    EXPECT_EQ(manager.UnRegisterPluginLibrary(SinkThatCallsIn::kFirstCallerId), 1);
    static_cast<void>(manager.UnRegisterPluginLibrary(kId));
  }
}

}  // namespace
