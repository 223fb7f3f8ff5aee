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
// loader or the log function runs.
#ifndef COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
#define COMMONDEF_PLUGIN_PLUGIN_OBJECT_H

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hashing/hash_index.h"
#include "platform/dynamic_library.h"
#include "platform/thread_annotations.h"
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

  // Returns the address of the entry point `name`, or null for a null name,
  // when no library is loaded, or when the library does not export it (then
  // with a "Cannot Found Function" line). A cached name allocates nothing.
  void* FindPluginFunction(const char* name);

  // A copy of the stored path; empty when none is stored.
  std::string GetPluginPath() const;

  // Lets go of the loaded library without unloading it: it stays loaded for
  // the rest of the process and the addresses fetched from it stay valid.
  void DetachModule();

 private:
  // The addresses resolved so far, by entry-point name. A lookup hashes the
  // name once (TextHash) and compares it with the one cached name of that
  // hash. Not thread-safe: cacheLock_ guards it.
  class NameCache {
   public:
    // The cached address of name, whose TextHash is hash; null when none is.
    void* Find(std::string_view name, uint32_t hash) const;
    // Caches address (not null) under name, replacing a cached one;
    // std::bad_alloc leaves the cache as it was.
    void Store(std::string_view name, uint32_t hash, void* address);
    void Clear() noexcept;

   private:
    struct Resolved {
      std::string name;
      void* address;
    };
    uint32_t FindResolved(std::string_view name, uint32_t hash) const;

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
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_PLUGIN_PLUGIN_OBJECT_H
