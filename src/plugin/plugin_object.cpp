/*
 * Loads one plugin library, hands out its entry points and unloads it. A lookup tests the module
 * handle, tries the cache, and on a miss asks the loader and caches the answer. Unregistering
 * empties the cache and path before it gives up the handle.
 */
#include "plugin/plugin_object.h"

#include <string_view>

#include "LogUtility.h"
#include "platform/must.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

CPluginObject::~CPluginObject() { UnRegisterPlugin(); }

int CPluginObject::RegisterPlugin(const char* path) {
  if (path != nullptr) StorePath(path);
  // An object that is already loaded keeps its library, even when the path just stored names
  // another.
  if (module_.load(std::memory_order_acquire) != nullptr) return 1;

  const auto module = CommonDef::internal::DynamicLibrary::Load(path);
  if (module == nullptr) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::RegisterPlugin", "Cannot Load Plugin:%s, Error:%d\n",
                 path != nullptr ? path : "(null)", error);
    return -1;
  }
  module_.store(module, std::memory_order_release);
  return 1;
}

int CPluginObject::UnRegisterPlugin() {
  {
    // Goes first, because the cached addresses point into the library about to be unloaded.
    ThreadLib::WriteLock hold(cacheLock_);
    cache_.Clear();
  }
  // Moved out rather than copied, so that unregistering allocates nothing.
  std::string path;
  {
    ThreadLib::MutexLock hold(pathLock_);
    path.swap(path_);
  }
  // The exchange leaves null behind, so a repeated call, such as the destructor's after an
  // explicit unregistration, unloads nothing.
  const CommonDef::internal::DynamicLibrary::Handle module = module_.exchange(nullptr, std::memory_order_acq_rel);
  if (module != nullptr && !CommonDef::internal::DynamicLibrary::Unload(module)) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    if (!path.empty()) {
      Kz_Write_Log(kPluginLogLevel, "CPluginObject::UnRegisterPlugin", "Cannot UnLoad Plugin:%s, Error:%d\n",
                   path.c_str(), error);
    }
  }
  return 1;
}

void* CPluginObject::FindPluginFunction(const char* name) {
  if (name == nullptr || !Loaded()) return nullptr;
  const EntryName entryName(name);
  if (void* const cached = FindCached(entryName)) return cached;
  return Resolve(entryName);
}

void* CPluginObject::Resolve(const EntryName& name) {
  const auto module = module_.load(std::memory_order_acquire);
  COMMONDEF_MUST(module != nullptr, "CPluginObject::Resolve with no library loaded");
  void* const address = CommonDef::internal::DynamicLibrary::FindSymbol(module, name.text);
  // A failure is not cached: the next lookup of this name asks the loader and logs again.
  if (address == nullptr) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    const std::string path = GetPluginPath();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::FindPluginFunction", "Cannot Found Function:%s from %s, Error:%d\n",
                 name.text, path.c_str(), error);
    return nullptr;
  }
  ThreadLib::WriteLock hold(cacheLock_);
  cache_.Store(name.key, name.hash, address);
  return address;
}

std::string CPluginObject::GetPluginPath() const {
  ThreadLib::MutexLock hold(pathLock_);
  return path_;
}

// With the handle null, the destructor's UnRegisterPlugin skips the unload.
void CPluginObject::DetachModule() { module_.store(nullptr, std::memory_order_release); }

void CPluginObject::StorePath(const char* path) {
  ThreadLib::MutexLock hold(pathLock_);
  path_ = path;
}

void CPluginObject::NameCache::Store(std::string_view name, uint32_t hash, void* address) {
  // Two threads may miss the same name and both resolve it; the later one overwrites the address
  // instead of adding a duplicate.
  const uint32_t found = FindResolved(name, hash);
  if (found != HashIndex::kNone) {
    resolved_[found].address = address;
    return;
  }
  // Index room is reserved before the name is appended, so running out of memory in either step
  // leaves no index entry without its name. With three names cached, the fourth gets index 3.
  byName_.Reserve(resolved_.size() + 1);
  resolved_.push_back(Resolved{std::string(name), address});
  byName_.Insert(hash, static_cast<uint32_t>(resolved_.size() - 1));
}

void CPluginObject::NameCache::Clear() noexcept {
  resolved_.clear();
  byName_.Clear();
}

}  // namespace CommonDef::internal
