// The exported plugin functions: a handle is a malloc'd cell that holds the
// CPluginManager, or null.
#include <cstdlib>
#include <new>

#include "CommonDefPlugin.h"
#include "plugin/plugin_manager.h"

namespace {

using CommonDef::internal::CPluginManager;

CPluginManager* ManagerIn(KZ_PLUGIN_MANAGER handle) {
  return handle != nullptr ? static_cast<CPluginManager*>(*handle) : nullptr;
}

// Runs call on the manager in handle and returns its result, or failure when
// there is no manager or memory runs out: these are C functions, and an
// exception must not reach a host that cannot catch it. The manager has
// released its locks and restored its table by the time bad_alloc gets here.
template <typename Result, typename Call>
Result CallManager(KZ_PLUGIN_MANAGER handle, Result failure, Call call) noexcept {
  CPluginManager* manager = ManagerIn(handle);
  if (manager == nullptr) return failure;
  try {
    return call(*manager);
  } catch (const std::bad_alloc&) {
    return failure;
  }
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
  return CallManager(handle, -1, [&](CPluginManager& manager) { return manager.RegisterPluginLibrary(id, path); });
}

int COMMONDEF_CALL UnRegisterPluginLibrary(KZ_PLUGIN_MANAGER handle, uint32_t id) {
  return CallManager(handle, -1, [&](CPluginManager& manager) { return manager.UnRegisterPluginLibrary(id); });
}

void* COMMONDEF_CALL FindPluginFunction(KZ_PLUGIN_MANAGER handle, uint32_t id, const char* name) {
  return CallManager(handle, static_cast<void*>(nullptr),
                     [&](CPluginManager& manager) { return manager.FindPluginFunction(id, name); });
}

}  // extern "C"
