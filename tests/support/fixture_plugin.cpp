// A plugin library for the tests, built once per FIXTURE_PLUGIN (kAlpha,
// kBeta). Its static object tells the observer when it is loaded and
// unloaded; its entry points are plain extern "C" __cdecl functions.
#include "fixture_observer.h"

#include "CommonDefExport.h"

namespace {

struct LifetimeProbe {
  LifetimeProbe() { FixtureObserver_NoteLoad(FIXTURE_PLUGIN); }
  ~LifetimeProbe() { FixtureObserver_NoteUnload(FIXTURE_PLUGIN); }
};

LifetimeProbe probe;

}  // namespace

extern "C" {

COMMONDEF_MODULE_EXPORT int COMMONDEF_CALL Plugin_Which(void) { return FIXTURE_PLUGIN; }

COMMONDEF_MODULE_EXPORT int COMMONDEF_CALL Plugin_Add(int left, int right) { return left + right; }
}
