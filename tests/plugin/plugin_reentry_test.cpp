// Plugins whose initialiser and finaliser call the plugin functions while
// other threads look up names that no cache holds. The platform runs a
// plugin's initialiser and finaliser with its loader lock held, and
// resolving a name takes that lock too; so a lookup must hold no lock of the
// library while it resolves, or the initialiser's registration and the
// resolving lookup wait for each other for ever. A watchdog ends the program
// with a failure instead of letting such a deadlock hang it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CommonDef.h"
#include "LogUtility.h"
#include "fixture_observer.h"
#include "fixture_paths.h"
#include "watchdog.h"

namespace {

constexpr uint32_t kResident = 1;   // Alpha, registered throughout
constexpr uint32_t kReentrant = 2;  // Beta, registered and unregistered over and over
constexpr uint32_t kInner = 3;      // registered by Beta's initialiser and finaliser
constexpr uint32_t kOther = 4;      // a writer's registrations, queued for the exclusive hold
constexpr int kCycles = 200;
constexpr int kReaders = 3;

// What Beta's initialiser and finaliser see; set before loads begin.
KZ_PLUGIN_MANAGER reentryHandle = nullptr;
std::atomic<int> initialisers{0};
std::atomic<int> finalisers{0};
std::atomic<int> reentryFailures{0};
std::atomic<long> linesLogged{0};

void LOGUTILITY_CALL CountLine(void*, int, const char*, const char*) { linesLogged.fetch_add(1); }

// Beta's initialiser and finaliser, loader lock held: a registration that
// loads (Alpha, already loaded, so the platform only counts it), lookups,
// and an unregistration that unloads.
void CallPluginFunctions(int plugin, int loading) {
  if (plugin != kBeta) return;
  (loading != 0 ? initialisers : finalisers).fetch_add(1);
  const bool fine = RegisterPluginLibrary(reentryHandle, kInner, kAlphaPath.c_str()) == 1 &&
                    FindPluginFunction(reentryHandle, kInner, "Plugin_Which") != nullptr &&
                    FindPluginFunction(reentryHandle, kResident, "Plugin_Add") != nullptr &&
                    UnRegisterPluginLibrary(reentryHandle, kInner) == 1;
  if (!fine) reentryFailures.fetch_add(1);
}

TEST(PluginReentryTest, InitialiserAndFinaliserCallThePluginFunctionsWhileOthersResolve) {
  KZ_PLUGIN_MANAGER handle = Alloc_KZ_PLUGIN_MANAGER();
  ASSERT_EQ(RegisterPluginLibrary(handle, kResident, kAlphaPath.c_str()), 1);
  reentryHandle = handle;
  Kz_Set_Log_Sink(&CountLine, nullptr);
  FixtureObserver_SetReentry(&CallPluginFunctions);
  std::atomic<bool> stop{false};
  std::atomic<long> resolved{0};
  {
    const Watchdog watchdog("registering a plugin whose initialiser calls the plugin functions");
    std::vector<std::thread> others;
    others.reserve(kReaders + 1);
    for (int r = 0; r < kReaders; ++r) {
      others.emplace_back([&] {
        while (!stop.load()) {
          // Failures are not cached: every call resolves, and logs.
          FindPluginFunction(handle, kResident, "Plugin_Missing");
          // Cached only until Beta is registered anew.
          if (FindPluginFunction(handle, kReentrant, "Plugin_Add") != nullptr) resolved.fetch_add(1);
        }
      });
    }
    others.emplace_back([&] {
      while (!stop.load()) {
        if (RegisterPluginLibrary(handle, kOther, kAlphaPath.c_str()) == 1) UnRegisterPluginLibrary(handle, kOther);
      }
    });
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      ASSERT_EQ(RegisterPluginLibrary(handle, kReentrant, kBetaPath.c_str()), 1) << "cycle " << cycle;
      ASSERT_EQ(UnRegisterPluginLibrary(handle, kReentrant), 1) << "cycle " << cycle;
    }
    stop.store(true);
    for (std::thread& other : others) other.join();
  }
  FixtureObserver_SetReentry(nullptr);
  Kz_Set_Log_Sink(nullptr, nullptr);

  // A lookup that still resolves in Beta when it is unregistered unloads it
  // as it lets go; the next registration may find it loaded yet, and then
  // neither runs the initialiser nor, later, the finaliser.
  EXPECT_GT(initialisers.load(), 0);
  EXPECT_EQ(initialisers.load(), finalisers.load());
  EXPECT_EQ(reentryFailures.load(), 0);
  EXPECT_GT(linesLogged.load(), 0);
  EXPECT_EQ(FixtureObserver_LiveCount(kBeta), 0);
  EXPECT_EQ(FindPluginFunction(handle, kInner, "Plugin_Which"), nullptr);
  EXPECT_EQ(UnRegisterPluginLibrary(handle, kResident), 1);
  EXPECT_EQ(FixtureObserver_LiveCount(kAlpha), 0);
  Free_KZ_PLUGIN_MANAGER(handle);
}

}  // namespace
