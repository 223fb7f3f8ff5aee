// File: fixture_observer.h
//
// A small shared library that the fixture plugins and the tests both link,
// so that a test sees when a plugin's static objects are constructed (the
// library was loaded) and destroyed (it was unloaded). It can also hold a
// plugin's load inside its constructor until the test lets it go on, and
// call back into the test from there: a plugin's initialiser and finaliser
// that call the library, run by the platform with its loader lock held.
#ifndef COMMONDEF_TESTS_SUPPORT_FIXTURE_OBSERVER_H
#define COMMONDEF_TESTS_SUPPORT_FIXTURE_OBSERVER_H

#include "CommonDefExport.h"

#if defined(FIXTURE_OBSERVER_BUILDING)
#  define FIXTURE_OBSERVER_API COMMONDEF_MODULE_EXPORT
#else
#  define FIXTURE_OBSERVER_API COMMONDEF_MODULE_IMPORT
#endif

extern "C" {

// Called by a plugin's static constructor; waits while loads are held.
FIXTURE_OBSERVER_API void FixtureObserver_NoteLoad(int plugin);
// Called by a plugin's static destructor.
FIXTURE_OBSERVER_API void FixtureObserver_NoteUnload(int plugin);
// Loads minus unloads of `plugin` so far.
FIXTURE_OBSERVER_API int FixtureObserver_LiveCount(int plugin);

// While held, a NoteLoad call waits; LoadsWaiting counts the waiting ones.
FIXTURE_OBSERVER_API void FixtureObserver_HoldLoads(int hold);
FIXTURE_OBSERVER_API int FixtureObserver_LoadsWaiting(void);

// While set (not null), every NoteLoad and NoteUnload first calls
// reentry(plugin, loading), on the thread that loads or unloads the plugin.
typedef void (*FixtureObserver_Reentry)(int plugin, int loading);
FIXTURE_OBSERVER_API void FixtureObserver_SetReentry(FixtureObserver_Reentry reentry);
}

enum FixturePlugin { kAlpha = 0, kBeta = 1, kFixturePluginCount };

#endif  // COMMONDEF_TESTS_SUPPORT_FIXTURE_OBSERVER_H
