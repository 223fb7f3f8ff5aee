#include "plugin/plugin_object.h"

#include <string_view>

#include "LogUtility.h"
#include "hashing/text_hash.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

CPluginObject::~CPluginObject() { UnRegisterPlugin(); }

int CPluginObject::RegisterPlugin(const char* path) {
  if (path != nullptr) StorePath(path);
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
    ThreadLib::WriteLock hold(cacheLock_);
    cache_.Clear();
  }
  // Moved out rather than copied, so that unregistering allocates nothing.
  std::string path;
  {
    ThreadLib::MutexLock hold(pathLock_);
    path.swap(path_);
  }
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
  if (name == nullptr) return nullptr;
  const auto module = module_.load(std::memory_order_acquire);
  if (module == nullptr) return nullptr;
  // Measured and hashed once, before the lock.
  const std::string_view key(name);
  const uint32_t hash = TextHash(key);
  {
    ThreadLib::ReadLock hold(cacheLock_);
    if (void* const cached = cache_.Find(key, hash)) return cached;
  }

  void* const address = CommonDef::internal::DynamicLibrary::FindSymbol(module, name);
  if (address == nullptr) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    const std::string path = GetPluginPath();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::FindPluginFunction", "Cannot Found Function:%s from %s, Error:%d\n",
                 name, path.c_str(), error);
    return nullptr;
  }
  ThreadLib::WriteLock hold(cacheLock_);
  cache_.Store(key, hash, address);
  return address;
}

std::string CPluginObject::GetPluginPath() const {
  ThreadLib::MutexLock hold(pathLock_);
  return path_;
}

void CPluginObject::DetachModule() { module_.store(nullptr, std::memory_order_release); }

void CPluginObject::StorePath(const char* path) {
  ThreadLib::MutexLock hold(pathLock_);
  path_ = path;
}

void* CPluginObject::NameCache::Find(std::string_view name, uint32_t hash) const {
  const uint32_t found = FindResolved(name, hash);
  return found != HashIndex::kNone ? resolved_[found].address : nullptr;
}

void CPluginObject::NameCache::Store(std::string_view name, uint32_t hash, void* address) {
  const uint32_t found = FindResolved(name, hash);
  if (found != HashIndex::kNone) {
    resolved_[found].address = address;
    return;
  }
  byName_.Reserve(resolved_.size() + 1);
  resolved_.push_back(Resolved{std::string(name), address});
  byName_.Insert(hash, static_cast<uint32_t>(resolved_.size() - 1));
}

void CPluginObject::NameCache::Clear() noexcept {
  resolved_.clear();
  byName_.Clear();
}

uint32_t CPluginObject::NameCache::FindResolved(std::string_view name, uint32_t hash) const {
  return byName_.Find(hash, [&](uint32_t resolved) { return resolved_[resolved].name == name; });
}

}  // namespace CommonDef::internal
