// File: plugin_object.h
//
// CPluginObject: one plugin library, made with its path. It loads the
// library once, resolves exported entry points by name and caches every
// address it resolved, and unloads the library as it is destroyed. Internal
// to CommonDef: the plugin manager makes one object per registration.
//
// Threading: the path never changes, so GetPluginPath may run on any thread
// at any time. Loaded, FindCached and FindPluginFunction may run on any
// number of threads at once, also while RegisterPlugin is loading: a lookup
// then sees either no module (Loaded is false) or the loaded module.
// RegisterPlugin runs once; Destroy runs apart from every other call.
//
// Locks: the cache lock guards the cache alone, and is not held while the
// loader or the log function runs. A lookup is two steps: FindCached (under
// the cache lock, held shared) and, on a miss, FindPluginFunction (the
// platform's symbol lookup under no lock at all, then the cache lock
// exclusively to store the address). CPluginManager answers from the cache
// under its own lock and resolves after releasing it, so that no lock of
// the library is held while the platform's loader lock is wanted.
//
// Memory: one heap block holds the object and a copy of its path; the cache
// is made with the first resolved name.
#ifndef COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
#define COMMONDEF_PLUGIN_PLUGIN_OBJECT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hashing/hash_index.h"
#include "hashing/text_hash.h"
#include "platform/dynamic_library.h"
#include "platform/thread_annotations.h"
#include "plugin/removal_pins.h"
#include "sync/read_write_mutex.h"

namespace CommonDef::internal {

class CPluginObject {
 public:
  // Destroys an object made by Make.
  struct Destroyer {
    void operator()(CPluginObject* object) const noexcept { Destroy(object); }
  };
  using Owner = std::unique_ptr<CPluginObject, Destroyer>;

  // A new object for the library at `path` (copied; may be null), nothing
  // loaded yet; null when memory runs out.
  static Owner Make(const char* path) noexcept;
  // Unloads the library if it is loaded ("Cannot UnLoad Plugin" line when
  // that fails) and releases the object. Allocates nothing.
  static void Destroy(CPluginObject* object) noexcept;

  CPluginObject(const CPluginObject&) = delete;
  CPluginObject& operator=(const CPluginObject&) = delete;

  // Loads the library at the path. Returns 1 when it is loaded; -1 after a
  // failed load ("Cannot Load Plugin" line; a null path shows as "(null)").
  // Runs once per object.
  int RegisterPlugin() noexcept;

  // An entry-point name as a lookup uses it: measured and hashed once, before
  // any lock is taken.
  struct EntryName {
    explicit EntryName(const char* name) : text(name), key(name), hash(TextHash(key)) {}
    const char* text;  // not null
    std::string_view key;
    uint32_t hash;
  };

  // True once the library is loaded.
  bool Loaded() const { return module_.load(std::memory_order_acquire) != nullptr; }
  // The cached address of name, or null. Inline, as are Loaded and
  // EntryName: a cached lookup through the manager is a few calls shorter.
  void* FindCached(const EntryName& name) EXCLUDES(cacheLock_) {
    ThreadLib::ReadLock hold(cacheLock_);
    return cache_ != nullptr ? cache_->Find(name.key, name.hash) : nullptr;
  }
  // Looks name up in the loaded library (Loaded() must be true) with no lock
  // held, and caches the address; null with a "Cannot Found Function" line
  // when the library does not itself define it. Throws std::bad_alloc, with
  // the cache as it was, when the address cannot be cached. The object must
  // stay loaded during the call: the caller keeps Destroy away.
  void* FindPluginFunction(const EntryName& name) EXCLUDES(cacheLock_);

  // A copy of the path; empty for a null path.
  std::string GetPluginPath() const { return PathText(); }

  // Lets go of the loaded library without unloading it: it stays loaded for
  // the rest of the process and the addresses fetched from it stay valid.
  void DetachModule();

  // The pins of the calls that use the object outside its manager's lock
  // (CPluginManager decides with them who unloads and destroys it). Starts
  // with one: the registering call's.
  RemovalPins& Pins() { return pins_; }

 private:
  // The addresses resolved so far, by entry-point name. A lookup hashes the
  // name once (TextHash) and compares it with the one cached name of that
  // hash. Not thread-safe: cacheLock_ guards it.
  class NameCache {
   public:
    // The cached address of name, whose TextHash is hash; null when none is.
    void* Find(std::string_view name, uint32_t hash) const {
      const uint32_t found = FindResolved(name, hash);
      return found != HashIndex::kNone ? resolved_[found].address : nullptr;
    }
    // Caches address (not null) under name, replacing a cached one;
    // std::bad_alloc leaves the cache as it was.
    void Store(std::string_view name, uint32_t hash, void* address);

   private:
    struct Resolved {
      std::string name;
      void* address;
    };
    uint32_t FindResolved(std::string_view name, uint32_t hash) const {
      return byName_.Find(hash, [&](uint32_t resolved) { return resolved_[resolved].name == name; });
    }

    std::vector<Resolved> resolved_;
    CommonDef::internal::HashIndex byName_;
  };

  explicit CPluginObject(const char* path) : path_(path) {}
  // Runs UnRegisterPlugin.
  ~CPluginObject();

  // Empties the cache, then unloads the library if it is loaded.
  void UnRegisterPlugin() noexcept EXCLUDES(cacheLock_);

  const char* PathText() const { return path_ != nullptr ? path_ : ""; }

  ThreadLib::ReadWriteMutex cacheLock_;
  std::unique_ptr<NameCache> cache_ GUARDED_BY(cacheLock_);
  // Published with release once the library is loaded.
  std::atomic<CommonDef::internal::DynamicLibrary::Handle> module_{nullptr};
  // The copy in the object's own block, right after the object; null for a
  // null path.
  const char* const path_;
  RemovalPins pins_{1};
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
