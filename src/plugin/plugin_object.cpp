/*
 * Loads one plugin library, resolves its entry points and unloads it again. RegisterPlugin
 * publishes the module handle in an atomic, which lookups then read without a lock. A resolved
 * address goes into the cache under the exclusive cache lock. Destroy leads through the destructor
 * to UnRegisterPlugin, which unloads whatever handle is still published.
 */
#include "plugin/plugin_object.h"

#include <cstring>
#include <new>

#include "LogUtility.h"
#include "platform/must.h"
#include "plugin/plugin_log.h"

namespace CommonDef::internal {

CPluginObject::Owner CPluginObject::Make(const char* path) noexcept {
  // The extra byte is the terminator, so "a.so" takes 5 bytes; a null path takes none.
  const std::size_t pathBytes = path != nullptr ? std::strlen(path) + 1 : 0;
  void* const block = ::operator new(sizeof(CPluginObject) + pathBytes, std::nothrow);
  if (block == nullptr) return nullptr;
  char* copy = nullptr;
  if (path != nullptr) {
    copy = static_cast<char*>(block) + sizeof(CPluginObject);
    std::memcpy(copy, path, pathBytes);
  }
  return Owner(new (block) CPluginObject(copy));
}

void CPluginObject::Destroy(CPluginObject* object) noexcept {
  // The destructor must finish before the block is freed: a failed unload logs the path, which
  // lies in that same block.
  object->~CPluginObject();
  ::operator delete(object);
}

CPluginObject::~CPluginObject() { UnRegisterPlugin(); }

int CPluginObject::RegisterPlugin() noexcept {
  COMMONDEF_MUST(!Loaded(), "CPluginObject::RegisterPlugin of a loaded object");
  const auto module = CommonDef::internal::DynamicLibrary::Load(path_);
  if (module == nullptr) {
    // Fetched before the log call, which could itself change the platform's last error.
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::RegisterPlugin", "Cannot Load Plugin:%s, Error:%d\n",
                 path_ != nullptr ? path_ : "(null)", error);
    return -1;
  }
  module_.store(module, std::memory_order_release);
  return 1;
}

// A loaded object has a path that is not empty: the loader loads nothing
// from a null or empty one.
void CPluginObject::UnRegisterPlugin() noexcept {
  {
    ThreadLib::WriteLock hold(cacheLock_);
    // Dropped before the unload, so that no cached address outlives the code it points to.
    cache_.reset();
  }
  // The exchange leaves null behind, so after DetachModule or an earlier run there is nothing to
  // unload.
  const CommonDef::internal::DynamicLibrary::Handle module = module_.exchange(nullptr, std::memory_order_acq_rel);
  if (module != nullptr && !CommonDef::internal::DynamicLibrary::Unload(module)) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::UnRegisterPlugin", "Cannot UnLoad Plugin:%s, Error:%d\n", PathText(),
                 error);
  }
}

void* CPluginObject::FindPluginFunction(const EntryName& name) {
  const auto module = module_.load(std::memory_order_acquire);
  COMMONDEF_MUST(module != nullptr, "CPluginObject::FindPluginFunction with no library loaded");
  void* const address = CommonDef::internal::DynamicLibrary::FindSymbol(module, name.text);
  if (address == nullptr) {
    const int error = CommonDef::internal::DynamicLibrary::LastError();
    Kz_Write_Log(kPluginLogLevel, "CPluginObject::FindPluginFunction", "Cannot Found Function:%s from %s, Error:%d\n",
                 name.text, PathText(), error);
    return nullptr;
  }
  // Two threads may resolve the same name at once; the later one finds the entry and overwrites
  // its address.
  ThreadLib::WriteLock hold(cacheLock_);
  if (cache_ == nullptr) cache_ = std::make_unique<NameCache>();
  cache_->Store(name.key, name.hash, address);
  return address;
}

void CPluginObject::DetachModule() { module_.store(nullptr, std::memory_order_release); }

void CPluginObject::NameCache::Store(std::string_view name, uint32_t hash, void* address) {
  const uint32_t found = FindResolved(name, hash);
  if (found != HashIndex::kNone) {
    resolved_[found].address = address;
    return;
  }
  // Reserved before the vector grows: if this or push_back throws, the index holds no position
  // without an element.
  byName_.Reserve(resolved_.size() + 1);
  resolved_.push_back(Resolved{std::string(name), address});
  // With three names already stored, the new one is indexed as 3.
  byName_.Insert(hash, static_cast<uint32_t>(resolved_.size() - 1));
}

}  // namespace CommonDef::internal
