#include "plugin/plugin_manager.h"

#include <memory>
#include <new>
#include <string>

#include "LogUtility.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

// The destructor is outside the thread-safety analysis, and no other call may
// run while it does, so the table is walked without the lock.
CPluginManager::~CPluginManager() {
  for (auto& [id, entry] : table_) {
    entry.object->DetachModule();
    delete entry.object;
  }
}

int CPluginManager::RegisterPluginLibrary(uint32_t id, const char* path) {
  std::unique_ptr<CPluginObject> object(AddLoadingEntry(id));
  if (!object) return -1;
  bool loaded = false;
  try {
    loaded = object->RegisterPlugin(path) > 0;
  } catch (...) {
    // Out of memory storing the path: take the loading entry out before the
    // object it points at is destroyed.
    FinishLoading(id, object.get(), false);
    throw;
  }
  if (!FinishLoading(id, object.get(), loaded)) return -1;
  static_cast<void>(object.release());  // the table's entry owns it now
  return 1;
}

CPluginObject* CPluginManager::AddLoadingEntry(uint32_t id) {
  ThreadLib::WriteLock hold(lock_);
  const auto present = table_.find(id);
  if (present != table_.end()) {
    const std::string path = present->second.object->GetPluginPath();
    if (!path.empty()) {
      Kz_Write_Log(kPluginLogLevel, "CPluginManager::RegisterPluginLibrary", "Register Failed ID has existed %d %s\n",
                   static_cast<int>(id), path.c_str());
    }
    return nullptr;
  }
  std::unique_ptr<CPluginObject> object(new (std::nothrow) CPluginObject);
  if (!object) return nullptr;
  table_.emplace(id, Entry{object.get(), true});
  return object.release();
}

bool CPluginManager::FinishLoading(uint32_t id, const CPluginObject* object, bool loaded) {
  ThreadLib::WriteLock hold(lock_);
  const auto entry = table_.find(id);
  if (entry == table_.end() || entry->second.object != object) return false;
  if (!loaded) {
    table_.erase(entry);
    return false;
  }
  entry->second.loading = false;
  return true;
}

int CPluginManager::UnRegisterPluginLibrary(uint32_t id) {
  Entry removed{};
  {
    ThreadLib::WriteLock hold(lock_);
    const auto entry = table_.find(id);
    if (entry == table_.end()) return -1;
    removed = entry->second;
    table_.erase(entry);
  }
  if (removed.loading) return 1;  // the registering thread unloads and destroys it
  const int result = removed.object->UnRegisterPlugin();
  delete removed.object;
  return result;
}

void* CPluginManager::FindPluginFunction(uint32_t id, const char* name) {
  ThreadLib::ReadLock hold(lock_);
  const auto entry = table_.find(id);
  return entry != table_.end() ? entry->second.object->FindPluginFunction(name) : nullptr;
}

}  // namespace CommonDef::internal
