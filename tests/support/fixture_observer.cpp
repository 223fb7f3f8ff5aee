/*
 * Keeps a load balance per plugin and a shared hold flag in atomics, so one thread can watch and
 * release a load that another is running.
 */
#include "fixture_observer.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> liveCount[kFixturePluginCount];
std::atomic<bool> loadsHeld{false};
std::atomic<int> loadsWaiting{0};

}  // namespace

extern "C" {

void FixtureObserver_NoteLoad(int plugin) {
  liveCount[plugin].fetch_add(1);
  // Counted before the loop, so a test can poll for a held load; that load already counts as live.
  loadsWaiting.fetch_add(1);
  while (loadsHeld.load()) std::this_thread::yield();
  loadsWaiting.fetch_sub(1);
}

void FixtureObserver_NoteUnload(int plugin) { liveCount[plugin].fetch_sub(1); }

int FixtureObserver_LiveCount(int plugin) { return liveCount[plugin].load(); }

void FixtureObserver_HoldLoads(int hold) { loadsHeld.store(hold != 0); }

int FixtureObserver_LoadsWaiting(void) { return loadsWaiting.load(); }
}
