#include "plugin/plugin_manager.h"

#include <memory>
#include <new>
#include <string>

#include "LogUtility.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

class CPluginManager::Unpin {
 public:
  explicit Unpin(Registration* registration) : registration_(registration) {}
  ~Unpin() {
    if (registration_->pins.Unpin()) Finish(registration_);
  }
  Unpin(const Unpin&) = delete;
  Unpin& operator=(const Unpin&) = delete;

 private:
  Registration* registration_;
};

// The destructor is outside the thread-safety analysis, and no other call may
// run while it does, so the table is walked without the lock and nothing is
// pinned.
CPluginManager::~CPluginManager() {
  for (auto& [id, registration] : table_) {
    registration->object.DetachModule();
    delete registration;
  }
}

int CPluginManager::RegisterPluginLibrary(uint32_t id, const char* path) {
  Registration* const registration = AddLoadingEntry(id);
  if (registration == nullptr) return -1;
  const Unpin registering(registration);
  bool loaded = false;
  try {
    loaded = registration->object.RegisterPlugin(path) > 0;
  } catch (...) {
    // Out of memory storing the path: the entry goes, and the pin's release
    // destroys the object.
    FinishLoading(id, registration, false);
    throw;
  }
  return FinishLoading(id, registration, loaded) ? 1 : -1;
}

CPluginManager::Registration* CPluginManager::AddLoadingEntry(uint32_t id) {
  ThreadLib::WriteLock hold(lock_);
  const auto present = table_.find(id);
  if (present != table_.end()) {
    const std::string path = present->second->object.GetPluginPath();
    if (!path.empty()) {
      Kz_Write_Log(kPluginLogLevel, "CPluginManager::RegisterPluginLibrary", "Register Failed ID has existed %d %s\n",
                   static_cast<int>(id), path.c_str());
    }
    return nullptr;
  }
  std::unique_ptr<Registration> registration(new (std::nothrow) Registration);
  if (!registration) return nullptr;
  table_.emplace(id, registration.get());
  return registration.release();
}

bool CPluginManager::FinishLoading(uint32_t id, Registration* registration, bool loaded) {
  ThreadLib::WriteLock hold(lock_);
  const auto entry = table_.find(id);
  if (entry == table_.end() || entry->second != registration) return false;
  if (loaded) return true;
  table_.erase(entry);
  // The caller's pin is still held: its release finishes the object.
  static_cast<void>(registration->pins.Remove());
  return false;
}

int CPluginManager::UnRegisterPluginLibrary(uint32_t id) {
  Registration* removed = nullptr;
  {
    ThreadLib::WriteLock hold(lock_);
    const auto entry = table_.find(id);
    if (entry == table_.end()) return -1;
    removed = entry->second;
    table_.erase(entry);
    // Pinned by a lookup or by its registration: the last pin finishes it.
    if (!removed->pins.Remove()) return 1;
  }
  Finish(removed);
  return 1;
}

void CPluginManager::Finish(Registration* registration) noexcept {
  registration->object.UnRegisterPlugin();
  delete registration;
}

void* CPluginManager::FindPluginFunction(uint32_t id, const char* name) {
  if (name == nullptr) return nullptr;
  // Measured and hashed before the lock.
  const CPluginObject::EntryName entryName(name);
  Registration* registration = nullptr;
  {
    ThreadLib::ReadLock hold(lock_);
    const auto entry = table_.find(id);
    if (entry == table_.end() || !entry->second->object.Loaded()) return nullptr;
    registration = entry->second;
    if (void* const cached = registration->object.FindCached(entryName)) return cached;
    registration->pins.Pin();
  }
  // Resolved with no lock held: the platform takes its loader lock, which a
  // plugin's initialiser holds while it calls into this manager.
  const Unpin resolving(registration);
  return registration->object.Resolve(entryName);
}

}  // namespace CommonDef::internal
