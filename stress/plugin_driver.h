// File: plugin_driver.h
//
// The plugin registry in the stress program. Each thread owns a few
// identifiers of one shared handle, and all of them look up one common
// library registered under kCommonPluginId. Every result and every log line
// must be what the thread's own map of its identifiers says, and no fixture
// library may be loaded at the end.
#ifndef COMMONDEF_STRESS_PLUGIN_DRIVER_H
#define COMMONDEF_STRESS_PLUGIN_DRIVER_H

#include <cstdint>
#include <map>

#include "CommonDefPlugin.h"
#include "stress_thread.h"

// One per worker thread, used on that thread.
class PluginDriver {
 public:
  PluginDriver(StressThread& thread, KZ_PLUGIN_MANAGER handle) : thread_(thread), handle_(handle) {}

  void Step();
  // Unregisters every identifier this thread still holds.
  void UnregisterAll();

 private:
  void Register(uint32_t id, std::map<uint32_t, int>::const_iterator registered);
  void LookUpOwn(uint32_t id, std::map<uint32_t, int>::const_iterator registered);

  StressThread& thread_;
  const KZ_PLUGIN_MANAGER handle_;
  std::map<uint32_t, int> plugins_;  // own identifier -> fixture
};

// Registers the common library before the workers start.
void RegisterCommonLibrary(KZ_PLUGIN_MANAGER handle);
// Unregisters it after they end and checks that no fixture is left loaded
// once the handle is freed.
void UnregisterCommonLibraryAndFree(KZ_PLUGIN_MANAGER handle);

#endif  // COMMONDEF_STRESS_PLUGIN_DRIVER_H
