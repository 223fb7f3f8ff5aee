// Cached FindPluginFunction through the exported function, total throughput
// at each of BenchmarkThreadCounts() (thread_counts.h). The "plugin" is
// the LogUtility library, which every build has; its entry points are
// resolved once before timing starts, so every timed lookup is answered from
// the cache.
//
// The source builds twice: plugin_bench links CommonDef and also measures,
// as context, a bare std::map lookup with no lock (by the same key as the
// library's cache lookup); plugin_reference_bench links CommonDefSharedMutex,
// the same library with ReadWriteMutex over std::shared_mutex.
// PLUGIN_BENCH_LOCK names the lock in the benchmark names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "CommonDef.h"
#include "thread_counts.h"

namespace {

constexpr uint32_t kPluginId = 1;
const char* const kNames[] = {"Kz_Write_Log", "Kz_Set_Log_Sink"};

KZ_PLUGIN_MANAGER LoadedManager() {
  static const KZ_PLUGIN_MANAGER handle = [] {
    KZ_PLUGIN_MANAGER created = Alloc_KZ_PLUGIN_MANAGER();
    if (RegisterPluginLibrary(created, kPluginId, LOGUTILITY_PATH) != 1) std::abort();
    for (const char* name : kNames) {
      if (FindPluginFunction(created, kPluginId, name) == nullptr) std::abort();
    }
    return created;
  }();
  return handle;
}

void CachedFindPluginFunction(benchmark::State& state) {
  const KZ_PLUGIN_MANAGER handle = LoadedManager();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindPluginFunction(handle, kPluginId, kNames[next]));
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

#ifdef PLUGIN_BENCH_WITH_BARE_MAP
const std::map<std::string, void*, std::less<>>& BareMap() {
  static const std::map<std::string, void*, std::less<>> map = [] {
    std::map<std::string, void*, std::less<>> filled;
    for (const char* name : kNames) filled.emplace(name, FindPluginFunction(LoadedManager(), kPluginId, name));
    return filled;
  }();
  return map;
}

void BareMapLookup(benchmark::State& state) {
  const auto& map = BareMap();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(std::string_view(kNames[next]))->second);
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  LoadedManager();
  for (int threads : BenchmarkThreadCounts()) {
    benchmark::RegisterBenchmark("CachedFindPluginFunction/" PLUGIN_BENCH_LOCK, CachedFindPluginFunction)
        ->Threads(threads)
        ->UseRealTime();
#ifdef PLUGIN_BENCH_WITH_BARE_MAP
    benchmark::RegisterBenchmark("BareMapLookup", BareMapLookup)->Threads(threads)->UseRealTime();
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
