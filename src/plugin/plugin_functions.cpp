// The exported plugin functions: a handle is a malloc'd cell that holds the
// CPluginManager, or null.
#include <cstdlib>
#include <new>

#include "CommonDefPlugin.h"
#include "plugin/plugin_manager.h"

namespace {

CPluginManager* ManagerIn(KZ_PLUGIN_MANAGER handle) {
  return handle != nullptr ? static_cast<CPluginManager*>(*handle) : nullptr;
}

}  // namespace

extern "C" {

KZ_PLUGIN_MANAGER COMMONDEF_CALL Alloc_KZ_PLUGIN_MANAGER(void) {
  auto cell = static_cast<KZ_PLUGIN_MANAGER>(std::malloc(sizeof(void*)));
  if (cell == nullptr) return nullptr;
  *cell = new (std::nothrow) CPluginManager;
  return cell;
}

void COMMONDEF_CALL Free_KZ_PLUGIN_MANAGER(KZ_PLUGIN_MANAGER handle) {
  if (handle == nullptr) return;
  delete ManagerIn(handle);
  std::free(handle);
}

int COMMONDEF_CALL RegisterPluginLibrary(KZ_PLUGIN_MANAGER handle, uint32_t id, const char* path) {
  CPluginManager* manager = ManagerIn(handle);
  return manager != nullptr ? manager->RegisterPluginLibrary(id, path) : -1;
}

int COMMONDEF_CALL UnRegisterPluginLibrary(KZ_PLUGIN_MANAGER handle, uint32_t id) {
  CPluginManager* manager = ManagerIn(handle);
  return manager != nullptr ? manager->UnRegisterPluginLibrary(id) : -1;
}

void* COMMONDEF_CALL FindPluginFunction(KZ_PLUGIN_MANAGER handle, uint32_t id, const char* name) {
  CPluginManager* manager = ManagerIn(handle);
  return manager != nullptr ? manager->FindPluginFunction(id, name) : nullptr;
}

}  // extern "C"
