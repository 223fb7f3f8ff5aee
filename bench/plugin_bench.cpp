// The plugin manager, in one run:
// - plugin_cached_lookup: a cached FindPluginFunction, total throughput at
//   each of BenchmarkThreadCounts() (thread_counts.h), through the exported
//   function of the library and of the library built with the standard
//   locks; next to the same two-level lookup written out here (the manager's
//   table from identifier to object, then the object's cache from name to
//   address, each under a shared hold of its own lock) under each peer lock
//   of peer_locks.h, and with no lock at all (the ceiling). The "plugin" is
//   the LogUtility library, which every build has; its entry points are
//   resolved before timing starts, so every timed lookup is a cache hit.
//   Each run looks up in a manager made for it (RunShared, thread_counts.h).
// - plugin_memory: heap bytes per manager (Alloc_KZ_PLUGIN_MANAGER) and per
//   registered plugin identifier (its plugin object and table entry), counted
//   by the program's operator new (heap_counter.h), and the growth of the
//   resident set for 10,000 registered identifiers: for each build, and for
//   the written-out manager under std::shared_mutex (the plain structure
//   with the standard lock in place). Measured once, before any benchmark
//   runs, and reported as counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommonDef.h"
#include "heap_counter.h"
#include "library_build.h"
#include "peer_locks.h"
#include "registered_main.h"
#include "thread_counts.h"

namespace {

constexpr uint32_t kPluginId = 1;
const char* const kNames[] = {"Kz_Write_Log", "Kz_Set_Log_Sink"};

// The plugin entry points of one build.
struct PluginFunctions {
  explicit PluginFunctions(const LibraryBuild& build)
      : allocManager(build.Entry<decltype(Alloc_KZ_PLUGIN_MANAGER)>("Alloc_KZ_PLUGIN_MANAGER")),
        freeManager(build.Entry<decltype(Free_KZ_PLUGIN_MANAGER)>("Free_KZ_PLUGIN_MANAGER")),
        registerLibrary(build.Entry<decltype(RegisterPluginLibrary)>("RegisterPluginLibrary")),
        findFunction(build.Entry<decltype(FindPluginFunction)>("FindPluginFunction")) {}

  decltype(Alloc_KZ_PLUGIN_MANAGER)* allocManager;
  decltype(Free_KZ_PLUGIN_MANAGER)* freeManager;
  decltype(RegisterPluginLibrary)* registerLibrary;
  decltype(FindPluginFunction)* findFunction;
};

// A manager of one build with LogUtility registered and both names cached.
class LoadedManager {
 public:
  explicit LoadedManager(const PluginFunctions& functions) : functions_(functions), handle_(functions.allocManager()) {
    if (functions_.registerLibrary(handle_, kPluginId, LOGUTILITY_PATH) != 1) std::abort();
    for (const char* name : kNames) {
      if (Find(name) == nullptr) std::abort();
    }
  }
  ~LoadedManager() { functions_.freeManager(handle_); }

  LoadedManager(const LoadedManager&) = delete;
  LoadedManager& operator=(const LoadedManager&) = delete;

  void* Find(const char* name) const { return functions_.findFunction(handle_, kPluginId, name); }

 private:
  const PluginFunctions& functions_;
  KZ_PLUGIN_MANAGER handle_;
};

void ExportedLookups(benchmark::State& state, const PluginFunctions* functions) {
  const RunShared<LoadedManager> manager(state, [&] { return std::make_unique<LoadedManager>(*functions); });
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager->Find(kNames[next]));
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

// The library's manager written out plainly under Lock: the same table, the
// same null checks and the same order of holds; each plugin object of plain
// standard parts: its path in a string of its own with a Lock of its own,
// and a Lock over an ordered map as its cache. Find is kept out of line, as a
// call into the library is. Register stores the path and marks the object
// loaded without loading anything.
template <typename Lock>
class WrittenOutManager {
  struct Object {
    void StorePath(const char* newPath) {
      WriteHold<Lock> hold(pathLock);
      path = newPath;
    }

    void* Find(const char* name) {
      if (name == nullptr || module.load(std::memory_order_acquire) == nullptr) return nullptr;
      const std::string_view key(name);
      ReadHold<Lock> hold(cacheLock);
      const auto cached = cache.find(key);
      return cached != cache.end() ? cached->second : nullptr;
    }

    std::atomic<const void*> module{nullptr};
    Lock pathLock;
    std::string path;
    Lock cacheLock;
    std::map<std::string, void*, std::less<>> cache;
  };

  struct Entry {
    Object* object;
    bool loading;
  };

 public:
  WrittenOutManager() = default;
  ~WrittenOutManager() {
    for (const auto& entry : table_) delete entry.second.object;
  }

  WrittenOutManager(const WrittenOutManager&) = delete;
  WrittenOutManager& operator=(const WrittenOutManager&) = delete;

  // A manager with LogUtility's entry points under kPluginId, as the
  // library's manager resolves them.
  static std::unique_ptr<WrittenOutManager> CopyOf(const LoadedManager& manager) {
    auto copy = std::make_unique<WrittenOutManager>();
    Object* object = copy->Register(kPluginId, LOGUTILITY_PATH);
    for (const char* name : kNames) object->cache.emplace(name, manager.Find(name));
    return copy;
  }

  Object* Register(uint32_t id, const char* path) {
    auto* object = new Object;
    object->StorePath(path);
    object->module.store(object, std::memory_order_release);
    WriteHold<Lock> hold(tableLock_);
    table_.emplace(id, Entry{object, false});
    return object;
  }

  [[gnu::noinline]] void* Find(uint32_t id, const char* name) {
    ReadHold<Lock> hold(tableLock_);
    const auto entry = table_.find(id);
    return entry != table_.end() ? entry->second.object->Find(name) : nullptr;
  }

 private:
  Lock tableLock_;
  std::map<uint32_t, Entry> table_;
};

template <typename Lock>
void WrittenOutLookups(benchmark::State& state, const LoadedManager* original) {
  const RunShared<WrittenOutManager<Lock>> manager(state, [&] { return WrittenOutManager<Lock>::CopyOf(*original); });
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager->Find(kPluginId, kNames[next]));
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

std::size_t ResidentBytes() {
  unsigned long sizePages = 0;
  unsigned long residentPages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu %lu", &sizePages, &residentPages) != 2) std::abort();
  std::fclose(statm);
  return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct MemoryFigures {
  double heapBytesPerManager;
  double heapBytesPerIdentifier;
  double residentMiBFor10000Identifiers;
};

// The managers of one kind that a memory measurement makes, fills and frees.
class ManagerKind {
 public:
  virtual ~ManagerKind() = default;
  virtual void* Make() const = 0;
  virtual void Register(void* manager, uint32_t id) const = 0;
  virtual void Free(void* manager) const = 0;
};

class ExportedManagers : public ManagerKind {
 public:
  explicit ExportedManagers(const PluginFunctions& functions) : functions_(functions) {}

  void* Make() const override { return functions_.allocManager(); }
  void Register(void* manager, uint32_t id) const override {
    if (functions_.registerLibrary(static_cast<KZ_PLUGIN_MANAGER>(manager), id, LOGUTILITY_PATH) != 1) std::abort();
  }
  void Free(void* manager) const override { functions_.freeManager(static_cast<KZ_PLUGIN_MANAGER>(manager)); }

 private:
  const PluginFunctions& functions_;
};

template <typename Lock>
class WrittenOutManagers : public ManagerKind {
 public:
  void* Make() const override { return new WrittenOutManager<Lock>; }
  void Register(void* manager, uint32_t id) const override {
    static_cast<WrittenOutManager<Lock>*>(manager)->Register(id, LOGUTILITY_PATH);
  }
  void Free(void* manager) const override { delete static_cast<WrittenOutManager<Lock>*>(manager); }
};

// Measures one kind of manager. The managers made here stay alive until all
// kinds are measured (Release), so that no kind's resident set grows into
// pages that another one freed.
class MemoryMeasurement {
 public:
  static constexpr int kManagers = 100;
  static constexpr uint32_t kIdentifiers = 10000;

  explicit MemoryMeasurement(const ManagerKind& kind) : kind_(kind) {
    managers_.reserve(kManagers + 1);
    const std::size_t heapBeforeManagers = HeapBytesInUse();
    for (int i = 0; i < kManagers; ++i) managers_.push_back(kind_.Make());
    figures_.heapBytesPerManager = static_cast<double>(HeapBytesInUse() - heapBeforeManagers) / kManagers;

    managers_.push_back(kind_.Make());
    const std::size_t heapBeforeIdentifiers = HeapBytesInUse();
    const std::size_t residentBeforeIdentifiers = ResidentBytes();
    for (uint32_t id = 1; id <= kIdentifiers; ++id) kind_.Register(managers_.back(), id);
    figures_.heapBytesPerIdentifier = static_cast<double>(HeapBytesInUse() - heapBeforeIdentifiers) / kIdentifiers;
    figures_.residentMiBFor10000Identifiers =
        static_cast<double>(ResidentBytes() - residentBeforeIdentifiers) / (1024.0 * 1024.0);
  }

  MemoryMeasurement(const MemoryMeasurement&) = delete;
  MemoryMeasurement& operator=(const MemoryMeasurement&) = delete;

  const MemoryFigures& Figures() const { return figures_; }

  void Release() {
    for (void* manager : managers_) kind_.Free(manager);
    managers_.clear();
  }

 private:
  const ManagerKind& kind_;
  std::vector<void*> managers_;
  MemoryFigures figures_{};
};

void ReportMemory(benchmark::State& state, MemoryFigures figures) {
  for (auto _ : state) benchmark::DoNotOptimize(figures);
  state.counters["heap_bytes_per_manager"] = figures.heapBytesPerManager;
  state.counters["heap_bytes_per_identifier"] = figures.heapBytesPerIdentifier;
  state.counters["rss_mib_10000_identifiers"] = figures.residentMiBFor10000Identifiers;
}

template <typename Lock>
void RegisterWrittenOutLookup(const LoadedManager& manager) {
  RegisterThreadedFigure(std::string("plugin_cached_lookup/") + PeerNameOf<Lock>(), WrittenOutLookups<Lock>, &manager);
}

void RegisterMemoryFigures(const PluginFunctions& project, const PluginFunctions& withStdLocks) {
  const ExportedManagers projectKind(project);
  const ExportedManagers stdLocksKind(withStdLocks);
  const WrittenOutManagers<std::shared_mutex> sharedMutexKind;
  const std::pair<std::string, const ManagerKind*> kinds[] = {
      {LibraryBuild::Project().Name(), &projectKind},
      {LibraryBuild::WithStdLocks().Name(), &stdLocksKind},
      {PeerNameOf<std::shared_mutex>(), &sharedMutexKind},
  };
  std::vector<std::unique_ptr<MemoryMeasurement>> measurements;
  for (const auto& kind : kinds) measurements.push_back(std::make_unique<MemoryMeasurement>(*kind.second));
  for (size_t i = 0; i < measurements.size(); ++i) {
    benchmark::RegisterBenchmark(("plugin_memory/" + kinds[i].first).c_str(), ReportMemory, measurements[i]->Figures());
    measurements[i]->Release();
  }
}

}  // namespace

void RegisterBenchmarks() {
  static const PluginFunctions project(LibraryBuild::Project());
  static const PluginFunctions withStdLocks(LibraryBuild::WithStdLocks());
  RegisterMemoryFigures(project, withStdLocks);

  static const LoadedManager projectManager(project);
  RegisterThreadedFigure("plugin_cached_lookup/" + LibraryBuild::Project().Name(), ExportedLookups, &project);
  RegisterThreadedFigure("plugin_cached_lookup/" + LibraryBuild::WithStdLocks().Name(), ExportedLookups, &withStdLocks);
  ForEachReadWritePeer([](auto tag) { RegisterWrittenOutLookup<typename decltype(tag)::type>(projectManager); });
  RegisterWrittenOutLookup<NoLock>(projectManager);
}
