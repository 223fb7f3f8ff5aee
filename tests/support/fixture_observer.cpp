#include "fixture_observer.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> liveCount[kFixturePluginCount];
std::atomic<bool> loadsHeld{false};
std::atomic<int> loadsWaiting{0};
std::atomic<FixtureObserver_Reentry> reentry{nullptr};

void Reenter(int plugin, bool loading) {
  if (const FixtureObserver_Reentry call = reentry.load()) call(plugin, loading ? 1 : 0);
}

}  // namespace

extern "C" {

void FixtureObserver_NoteLoad(int plugin) {
  Reenter(plugin, true);
  liveCount[plugin].fetch_add(1);
  loadsWaiting.fetch_add(1);
  while (loadsHeld.load()) std::this_thread::yield();
  loadsWaiting.fetch_sub(1);
}

void FixtureObserver_NoteUnload(int plugin) {
  Reenter(plugin, false);
  liveCount[plugin].fetch_sub(1);
}

int FixtureObserver_LiveCount(int plugin) { return liveCount[plugin].load(); }

void FixtureObserver_HoldLoads(int hold) { loadsHeld.store(hold != 0); }

int FixtureObserver_LoadsWaiting(void) { return loadsWaiting.load(); }

void FixtureObserver_SetReentry(FixtureObserver_Reentry call) { reentry.store(call); }
}
