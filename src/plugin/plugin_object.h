// File: plugin_object.h
//
// CPluginObject: one plugin library. It loads the library from a path,
// resolves exported entry points by name and caches every address it
// resolved, and unloads the library again. Internal to CommonDef.
//
// Threading: FindPluginFunction and GetPluginPath may run on any number of
// threads at once, also while the first RegisterPlugin of the object is
// loading: a lookup then sees either no module (null) or the loaded module
// with its complete path. RegisterPlugin must not run on two threads at once,
// nor replace the path of a loaded object while lookups run; UnRegisterPlugin
// and destruction must run apart from every other call on the object.
//
// Locks: the cache lock guards the cache alone; the path lock guards the
// path alone. Neither is held while the other is taken, nor while the
// loader or the log function runs. A lookup is two steps that a caller may
// also take apart: FindCached (under the cache lock, held shared) and, on a
// miss, Resolve (the platform's symbol lookup under no lock at all, then the
// cache lock exclusively to store the address). CPluginManager answers from
// the cache under its own lock and resolves after releasing it, so that no
// lock of the library is held while the platform's loader lock is wanted.
#ifndef COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
#define COMMONDEF_PLUGIN_PLUGIN_OBJECT_H

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hashing/hash_index.h"
#include "hashing/text_hash.h"
#include "platform/dynamic_library.h"
#include "platform/thread_annotations.h"
#include "plugin/removal_pins.h"
#include "sync/read_write_mutex.h"
#include "sync/thread_mutex.h"

namespace CommonDef::internal {

class CPluginObject {
 public:
  CPluginObject() = default;
  // Runs UnRegisterPlugin, so a library still loaded is unloaded.
  ~CPluginObject();

  CPluginObject(const CPluginObject&) = delete;
  CPluginObject& operator=(const CPluginObject&) = delete;

  // Stores a non-null path (a null path keeps the stored one), then loads
  // the library unless one is loaded already. Returns 1 when a library is
  // loaded afterwards; -1 after a failed load ("Cannot Load Plugin" line),
  // which keeps the given path stored.
  int RegisterPlugin(const char* path);

  // Empties the cache and the path, unloads the library if one is loaded
  // ("Cannot UnLoad Plugin" line when that fails and a path was stored).
  // Allocates nothing; always returns 1.
  int UnRegisterPlugin();

  // An entry-point name as a lookup uses it: measured and hashed once, before
  // any lock is taken.
  struct EntryName {
    explicit EntryName(const char* name) : text(name), key(name), hash(TextHash(key)) {}
    const char* text;  // not null
    std::string_view key;
    uint32_t hash;
  };

  // Returns the address of the entry point `name`, or null for a null name,
  // when no library is loaded, or when the library does not define it (then
  // with a "Cannot Found Function" line). A cached name allocates nothing.
  void* FindPluginFunction(const char* name);

  // True once a library is loaded (a lookup that sees it also sees its path).
  bool Loaded() const { return module_.load(std::memory_order_acquire) != nullptr; }
  // The cached address of name, or null. Inline, as are Loaded and
  // EntryName: a cached lookup through the manager is a few calls shorter.
  void* FindCached(const EntryName& name) EXCLUDES(cacheLock_) {
    ThreadLib::ReadLock hold(cacheLock_);
    return cache_.Find(name.key, name.hash);
  }
  // Looks name up in the loaded library (Loaded() must be true) with no lock
  // held, and caches the address; null with a "Cannot Found Function" line
  // when the library does not define it. The object must stay loaded during
  // the call: the caller keeps UnRegisterPlugin and destruction away.
  void* Resolve(const EntryName& name) EXCLUDES(cacheLock_, pathLock_);

  // A copy of the stored path; empty when none is stored.
  std::string GetPluginPath() const;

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
    void Clear() noexcept;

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

  void StorePath(const char* path);

  // Published with release once the path of its load is stored, so that a
  // lookup that sees the module also sees that path.
  std::atomic<CommonDef::internal::DynamicLibrary::Handle> module_{nullptr};
  mutable ThreadLib::ThreadMutex pathLock_;
  std::string path_ GUARDED_BY(pathLock_);
  ThreadLib::ReadWriteMutex cacheLock_;
  NameCache cache_ GUARDED_BY(cacheLock_);
  // Last: it fits beside the cache in the object's last cache line.
  RemovalPins pins_{1};
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
