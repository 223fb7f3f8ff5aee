// A plugin library for the tests, built once per FIXTURE_PLUGIN (kAlpha,
// kBeta). Its static object tells the observer when it is loaded and
// unloaded; its entry points are plain extern "C" __cdecl functions.
#include "fixture_observer.h"

#if defined(_WIN32)
#  define FIXTURE_PLUGIN_API __declspec(dllexport)
#  define FIXTURE_PLUGIN_CALL __cdecl
#else
#  define FIXTURE_PLUGIN_API __attribute__((visibility("default")))
#  define FIXTURE_PLUGIN_CALL
#endif

namespace {

struct LifetimeProbe {
  LifetimeProbe() { FixtureObserver_NoteLoad(FIXTURE_PLUGIN); }
  ~LifetimeProbe() { FixtureObserver_NoteUnload(FIXTURE_PLUGIN); }
};

LifetimeProbe probe;

}  // namespace

extern "C" {

FIXTURE_PLUGIN_API int FIXTURE_PLUGIN_CALL Plugin_Which(void) { return FIXTURE_PLUGIN; }

FIXTURE_PLUGIN_API int FIXTURE_PLUGIN_CALL Plugin_Add(int left, int right) { return left + right; }
}
