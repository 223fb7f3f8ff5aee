/*
 * Runs random registrations, lookups and unregistrations on a handle shared by all threads, and
 * predicts each result from the thread's own map. Threads use separate identifier ranges, so the
 * map stays right without a lock. Each operation states the log lines it should cause and then
 * settles them, which also catches lines that should not have come. The common library has to be
 * registered before the first step and removed after the last.
 */
#include "plugin_driver.h"

#include <string>

#include "fixture_observer.h"
#include "fixture_paths.h"

namespace {

constexpr int kPluginIdsPerThread = 4;
constexpr uint32_t kCommonPluginId = UINT32_MAX;  // shown as -1 in log lines

const std::string& PathOf(int fixture) { return fixture == kAlpha ? kAlphaPath : kBetaPath; }

}  // namespace

void PluginDriver::Step() {
  figures.pluginOps.fetch_add(1, std::memory_order_relaxed);
  LineChecker& lines = thread_.lines();
  // Thread 2 draws from 8 to 11, so no other thread can change what this identifier means.
  const uint32_t id = static_cast<uint32_t>(thread_.index() * kPluginIdsPerThread) + thread_.Next(kPluginIdsPerThread);
  // Shows the state before the call; the expected result and log line both follow from it.
  const auto registered = plugins_.find(id);
  switch (thread_.Next(6)) {
    case 0: Register(id, registered); break;
    case 1:
      // A failed unregistration is expected to log nothing, so no line is announced for it.
      Check(UnRegisterPluginLibrary(handle_, id) == (registered != plugins_.end() ? 1 : -1), "an unregistration");
      if (registered != plugins_.end()) plugins_.erase(registered);
      lines.Settle("an unregistration");
      break;
    case 2:
    case 3: LookUpOwn(id, registered); break;
    case 4: {
      const auto add = reinterpret_cast<int (*)(int, int)>(FindPluginFunction(handle_, kCommonPluginId, "Plugin_Add"));
      Check(add != nullptr && add(40, 2) == 42, "a lookup through the common identifier");
      lines.Settle("a common lookup");
      break;
    }
    default:
      Check(RegisterPluginLibrary(handle_, kCommonPluginId, FIXTURE_BETA_PATH) == -1,
            "registering the common identifier again");
      // Names the alpha path although beta was offered: the first registration stays in force.
      lines.Expect(DuplicateIdLine(-1, kAlphaPath));
      lines.Settle("a duplicate registration");
  }
}

void PluginDriver::Register(uint32_t id, std::map<uint32_t, int>::const_iterator registered) {
  // The two arrays run in parallel, the second giving the error number expected in the log line.
  // The first two paths load, and their index is stored as the fixture number, so their order must
  // match kAlpha and kBeta.
  static const char* const kPaths[] = {FIXTURE_ALPHA_PATH, FIXTURE_BETA_PATH, FIXTURE_MISSING_PATH,
                                       FIXTURE_TEXT_FILE_PATH, nullptr};
  static const int kErrors[] = {0, 0, 126, 193, 87};
  LineChecker& lines = thread_.lines();
  const int which = static_cast<int>(thread_.Next(5));
  const int result = RegisterPluginLibrary(handle_, id, kPaths[which]);
  // A taken identifier is refused whatever the path: even a missing file must give the duplicate
  // line, not a load failure.
  if (registered != plugins_.end()) {
    Check(result == -1, "registering an identifier twice");
    lines.Expect(DuplicateIdLine(static_cast<int>(id), PathOf(registered->second)));
  } else if (which < 2) {
    Check(result == 1, "registering a fixture library");
    plugins_[id] = which;
  } else {
    Check(result == -1, "registering a path that does not load");
    lines.Expect(LoadFailureLine(kPaths[which] ? kPaths[which] : "(null)", kErrors[which]));
  }
  lines.Settle("a registration");
}

void PluginDriver::LookUpOwn(uint32_t id, std::map<uint32_t, int>::const_iterator registered) {
  LineChecker& lines = thread_.lines();
  const auto which = reinterpret_cast<int (*)()>(FindPluginFunction(handle_, id, "Plugin_Which"));
  if (registered == plugins_.end()) {
    Check(which == nullptr, "a lookup through an absent identifier");
  } else {
    // Calling the function is sound here because only this thread could unregister the identifier.
    Check(which != nullptr && which() == registered->second, "a lookup through an own identifier");
  }
  // A null name must give null without a log line, while the missing name below must give exactly
  // one.
  Check(FindPluginFunction(handle_, id, nullptr) == nullptr, "a lookup of a null name");
  if (registered != plugins_.end()) {
    Check(FindPluginFunction(handle_, id, "Plugin_Missing") == nullptr, "a lookup of a missing name");
    lines.Expect(MissingFunctionLine("Plugin_Missing", PathOf(registered->second), 127));
  }
  lines.Settle("own lookups");
}

void PluginDriver::UnregisterAll() {
  // The map is cleared after the loop, as erasing inside it would break the iteration.
  for (const auto& [id, plugin] : plugins_) {
    Check(UnRegisterPluginLibrary(handle_, id) == 1, "unregistering an own identifier at the end");
  }
  plugins_.clear();
  thread_.lines().Settle("the last unregistrations");
}

void RegisterCommonLibrary(KZ_PLUGIN_MANAGER handle) {
  // The calling thread needs a checker of its own here, or its lines would count as stray.
  LineChecker lines;
  Check(RegisterPluginLibrary(handle, kCommonPluginId, FIXTURE_ALPHA_PATH) == 1, "the common library");
  lines.Settle("the common registration");
}

void UnregisterCommonLibraryAndFree(KZ_PLUGIN_MANAGER handle) {
  {
    LineChecker lines;
    Check(UnRegisterPluginLibrary(handle, kCommonPluginId) == 1, "unregistering the common library");
    lines.Settle("the common unregistration");
  }
  // Must come before the live counts are read, since the check is that nothing stays loaded once
  // the handle is gone.
  Free_KZ_PLUGIN_MANAGER(handle);
  for (int plugin = 0; plugin < kFixturePluginCount; ++plugin) {
    Check(FixtureObserver_LiveCount(plugin) == 0, "a fixture library is still loaded at the end");
  }
}
