// File: plugin_manager.h
//
// CPluginManager: a locked table from identifier to CPluginObject, one entry
// per registered library. Internal to CommonDef; hosts reach it through the
// functions of CommonDefPlugin.h.
//
// Threading: registration, unregistration and lookup may run on any threads
// at once. The manager lock is taken exclusively to change the table and
// shared for a lookup, which keeps it while the plugin object takes its own
// cache lock (manager lock first, never the other way round). Loading and
// unloading run outside the manager lock.
//
// An entry is Loading from the moment it is added until its registration has
// loaded the library and looked at the table again; during that time the
// registering thread owns the object. An unregistration that meets a Loading
// entry removes it and leaves the object to the registering thread, which
// finds its entry gone, unloads and destroys the object, and fails.
// Registered entries own their objects.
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
  // table ("Register Failed ID has existed" once its path is stored), a
  // failed load, or an unregistration of `id` during the load. Throws
  // std::bad_alloc with the lock released and the table as before the call.
  int RegisterPluginLibrary(uint32_t id, const char* path) EXCLUDES(lock_);

  // 1 when `id` was in the table (its library is unloaded unless it was
  // still loading), -1 when it was not. Allocates nothing.
  int UnRegisterPluginLibrary(uint32_t id) EXCLUDES(lock_);

  // The entry point `name` of the library under `id`, or null. Throws
  // std::bad_alloc with the locks released; the table is unchanged.
  void* FindPluginFunction(uint32_t id, const char* name) EXCLUDES(lock_);

 private:
  struct Entry {
    CPluginObject* object;
    bool loading;
  };

  // Adds a Loading entry for a new object, or refuses a present `id`.
  CPluginObject* AddLoadingEntry(uint32_t id) EXCLUDES(lock_);
  // Ends the Loading state of `object`: true when it stays registered, false
  // when its entry is gone (or removed here after a failed load).
  bool FinishLoading(uint32_t id, const CPluginObject* object, bool loaded) EXCLUDES(lock_);

  ThreadLib::ReadWriteMutex lock_;
  std::map<uint32_t, Entry> table_ GUARDED_BY(lock_);
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_MANAGER_H
