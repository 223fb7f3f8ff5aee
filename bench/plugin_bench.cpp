// Cached FindPluginFunction through the exported function, on 1, 2, 4, 8
// threads and on as many threads as the machine has cores, next to a bare
// std::map lookup with no lock. The "plugin" is the LogUtility library, which
// every build has; its entry points are resolved once before timing starts,
// so every timed lookup is answered from the cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CommonDef.h"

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

const std::map<std::string, void*, std::less<>>& BareMap() {
  static const std::map<std::string, void*, std::less<>> map = [] {
    std::map<std::string, void*, std::less<>> filled;
    for (const char* name : kNames) filled.emplace(name, FindPluginFunction(LoadedManager(), kPluginId, name));
    return filled;
  }();
  return map;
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

void BareMapLookup(benchmark::State& state) {
  const auto& map = BareMap();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(kNames[next])->second);
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  LoadedManager();
  BareMap();
  std::vector<int> threadCounts = {1, 2, 4, 8};
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > 0 && std::find(threadCounts.begin(), threadCounts.end(), cores) == threadCounts.end()) {
    threadCounts.push_back(cores);
  }
  for (int threads : threadCounts) {
    benchmark::RegisterBenchmark("CachedFindPluginFunction", CachedFindPluginFunction)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("BareMapLookup", BareMapLookup)->Threads(threads)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
