#include "plugin/plugin_manager.h"

#include <string>

#include "LogUtility.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

class CPluginManager::Unpin {
 public:
  explicit Unpin(CPluginObject* object) : object_(object) {}
  ~Unpin() {
    if (object_->Pins().Unpin()) CPluginObject::Destroy(object_);
  }
  Unpin(const Unpin&) = delete;
  Unpin& operator=(const Unpin&) = delete;

 private:
  CPluginObject* object_;
};

// The destructor is outside the thread-safety analysis, and no other call may
// run while it does, so the table is walked without the lock and nothing is
// pinned.
CPluginManager::~CPluginManager() {
  for (auto& [id, object] : table_) {
    object->DetachModule();
    CPluginObject::Destroy(object);
  }
}

int CPluginManager::RegisterPluginLibrary(uint32_t id, const char* path) {
  CPluginObject* const object = AddLoadingEntry(id, path);
  if (object == nullptr) return -1;
  const Unpin registering(object);
  const bool loaded = object->RegisterPlugin() > 0;
  return FinishLoading(id, object, loaded) ? 1 : -1;
}

CPluginObject* CPluginManager::AddLoadingEntry(uint32_t id, const char* path) {
  std::string registeredPath;
  {
    ThreadLib::WriteLock hold(lock_);
    const auto present = table_.find(id);
    if (present == table_.end()) {
      CPluginObject::Owner object = CPluginObject::Make(path);
      if (!object) return nullptr;
      table_.emplace(id, object.get());
      return object.release();
    }
    registeredPath = present->second->GetPluginPath();
  }
  // Written once the hold is released: the object may be gone by now, so the
  // path was copied under it.
  if (!registeredPath.empty()) {
    Kz_Write_Log(kPluginLogLevel, "CPluginManager::RegisterPluginLibrary", "Register Failed ID has existed %d %s\n",
                 static_cast<int>(id), registeredPath.c_str());
  }
  return nullptr;
}

bool CPluginManager::FinishLoading(uint32_t id, CPluginObject* object, bool loaded) {
  ThreadLib::WriteLock hold(lock_);
  const auto entry = table_.find(id);
  if (entry == table_.end() || entry->second != object) return false;
  if (loaded) return true;
  table_.erase(entry);
  // The caller's pin is still held: its release finishes the object.
  static_cast<void>(object->Pins().Remove());
  return false;
}

int CPluginManager::UnRegisterPluginLibrary(uint32_t id) {
  CPluginObject* removed = nullptr;
  {
    ThreadLib::WriteLock hold(lock_);
    const auto entry = table_.find(id);
    if (entry == table_.end()) return -1;
    removed = entry->second;
    table_.erase(entry);
    // Pinned by a lookup or by its registration: the last pin finishes it.
    if (!removed->Pins().Remove()) return 1;
  }
  CPluginObject::Destroy(removed);
  return 1;
}

void* CPluginManager::FindPluginFunction(uint32_t id, const char* name) {
  if (name == nullptr) return nullptr;
  // Measured and hashed before the lock.
  const CPluginObject::EntryName entryName(name);
  CPluginObject* object = nullptr;
  {
    ThreadLib::ReadLock hold(lock_);
    const auto entry = table_.find(id);
    if (entry == table_.end() || !entry->second->Loaded()) return nullptr;
    object = entry->second;
    if (void* const cached = object->FindCached(entryName)) return cached;
    object->Pins().Pin();
  }
  // Resolved with no lock held: the platform takes its loader lock, which a
  // plugin's initialiser holds while it calls into this manager.
  const Unpin resolving(object);
  return object->FindPluginFunction(entryName);
}

}  // namespace CommonDef::internal
