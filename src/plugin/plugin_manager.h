// File: plugin_manager.h
//
// CPluginManager: a locked table from identifier to CPluginObject, one entry
// per registered library. Internal to CommonDef; hosts reach it through the
// functions of CommonDefPlugin.h.
//
// Threading: registration, unregistration and lookup may run on any threads
// at once, also from a plugin's initialiser or finaliser, which the platform
// runs with its loader lock held. The manager lock is taken exclusively to
// change the table and shared to find an entry; no lock of the library is
// held while the platform loads, unloads or resolves a symbol, nor while a
// failure line is written (a sink may wait for calls on other threads that
// take this manager's lock). A lookup answers a cached name under the shared
// hold (manager lock first, then the object's cache lock, never the other
// way round); for a name not cached it pins the object under the shared
// hold, releases the lock, resolves, and unpins.
//
// Lifetime: each object carries RemovalPins (CPluginObject::Pins). The
// registration holds one pin from adding the entry until its load is done
// and it has looked at the table again; each resolving lookup holds one.
// Removing an entry
// (unregistration, or the roll-back of a failed load) marks the object
// removed, and whoever lets go of it last, the removing thread or the last
// pin holder, unloads and destroys it. So no object is unloaded while a
// lookup uses it, and no thread waits for another to finish with it. An
// unregistration that meets an entry still loading removes it at once; the
// registering thread then finds its entry gone and fails.
#ifndef COMMONDEF_PLUGIN_PLUGIN_MANAGER_H
#define COMMONDEF_PLUGIN_PLUGIN_MANAGER_H

#include <cstdint>
#include <map>

#include "platform/thread_annotations.h"
#include "plugin/plugin_object.h"
#include "sync/read_write_mutex.h"

namespace CommonDef::internal {

class CPluginManager {
 public:
  CPluginManager() = default;
  // Takes no lock: no other call may run. Leaves every library loaded (their
  // addresses stay callable) and releases the plugin objects.
  ~CPluginManager();

  CPluginManager(const CPluginManager&) = delete;
  CPluginManager& operator=(const CPluginManager&) = delete;

  // 1 when the library at `path` is loaded under `id`; -1 for an `id` in the
  // table ("Register Failed ID has existed" line, unless the entry's path is
  // null or empty), a failed load, or an unregistration of `id` during the
  // load. Throws
  // std::bad_alloc with the lock released and the table as before the call.
  int RegisterPluginLibrary(uint32_t id, const char* path) EXCLUDES(lock_);

  // 1 when `id` was in the table, -1 when it was not. The library is
  // unloaded here, or, while a lookup or the registration still uses it, by
  // the last of them. Allocates nothing.
  int UnRegisterPluginLibrary(uint32_t id) EXCLUDES(lock_);

  // The entry point `name` of the library under `id`, or null. Throws
  // std::bad_alloc with the locks released; the table is unchanged.
  void* FindPluginFunction(uint32_t id, const char* name) EXCLUDES(lock_);

 private:
  // Lets go of a pin of an object, destroying it when it is the last.
  class Unpin;

  // Adds an entry for a new object of `path`, pinned for the caller, or
  // refuses a present `id`.
  CPluginObject* AddLoadingEntry(uint32_t id, const char* path) EXCLUDES(lock_);
  // Ends the load of `object`: true when it stays registered, false when its
  // entry is gone (or removed here after a failed load).
  bool FinishLoading(uint32_t id, CPluginObject* object, bool loaded) EXCLUDES(lock_);

  ThreadLib::ReadWriteMutex lock_;
  std::map<uint32_t, CPluginObject*> table_ GUARDED_BY(lock_);
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_MANAGER_H
