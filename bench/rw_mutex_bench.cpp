// ReadWriteMutex next to the standard locks, in one run:
// - a LockRead/Unlock pair, total throughput at each of
//   BenchmarkThreadCounts() (thread_counts.h), next to std::shared_mutex;
// - an uncontended LockWrite/Unlock pair next to a std::mutex pair;
// - a lookup as the cached plugin lookup does it: two nested shared holds
//   (the manager's, then the plugin object's) around a find in a 64-entry
//   map from name to address, with either lock, and with no lock at all.
// The same source also builds rw_mutex_reference_bench, where ReadWriteMutex
// itself runs over std::shared_mutex.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_write_mutex.h"
#include "thread_counts.h"

namespace {

// Gives ReadWriteMutex the standard lock interface so that one benchmark body
// measures either lock; the standard guards carry no thread-safety
// annotations, so the analysis cannot follow the holds through them.
class ScalableMutex {
 public:
  void lock_shared() NO_THREAD_SAFETY_ANALYSIS { mutex_.LockRead(); }
  void unlock_shared() NO_THREAD_SAFETY_ANALYSIS { mutex_.Unlock(); }
  void lock() NO_THREAD_SAFETY_ANALYSIS { mutex_.LockWrite(); }
  void unlock() NO_THREAD_SAFETY_ANALYSIS { mutex_.Unlock(); }

 private:
  ThreadLib::ReadWriteMutex mutex_;
};

// No lock at all: the lookup alone, which shows how far the machine itself
// lets the lookup scale.
struct NoLock {
  void lock_shared() {}
  void unlock_shared() {}
};

void AtEachThreadCount(benchmark::internal::Benchmark* benchmark) {
  for (int threads : BenchmarkThreadCounts()) benchmark->Threads(threads);
  benchmark->UseRealTime();
}

template <typename Mutex>
void BM_ReadPair(benchmark::State& state) {
  static Mutex mutex;
  for (auto _ : state) {
    std::shared_lock<Mutex> hold(mutex);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_ReadPair, ScalableMutex)->Apply(AtEachThreadCount);
BENCHMARK_TEMPLATE(BM_ReadPair, std::shared_mutex)->Apply(AtEachThreadCount);

template <typename Mutex>
void BM_WritePairUncontended(benchmark::State& state) {
  Mutex mutex;
  for (auto _ : state) {
    std::unique_lock<Mutex> hold(mutex);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_WritePairUncontended, ScalableMutex);
BENCHMARK_TEMPLATE(BM_WritePairUncontended, std::mutex);
BENCHMARK_TEMPLATE(BM_WritePairUncontended, std::shared_mutex);

template <typename Mutex>
class NestedLookup {
 public:
  static constexpr int kEntries = 64;

  NestedLookup() {
    names_.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "PluginEntryPoint_%02d", i);
      names_.emplace_back(name);
      cache_.emplace(names_.back(), &names_.back());
    }
  }

  const void* Find(const char* name) {
    std::shared_lock<Mutex> managerHold(managerMutex_);
    std::shared_lock<Mutex> cacheHold(cacheMutex_);
    auto found = cache_.find(std::string_view(name));
    return found == cache_.end() ? nullptr : found->second;
  }

  const char* Name(int index) const { return names_[index % kEntries].c_str(); }

 private:
  Mutex managerMutex_;
  Mutex cacheMutex_;
  std::vector<std::string> names_;
  std::map<std::string, const void*, std::less<>> cache_;
};

template <typename Mutex>
void BM_NestedLookup(benchmark::State& state) {
  static NestedLookup<Mutex> lookup;
  int index = state.thread_index();
  for (auto _ : state) benchmark::DoNotOptimize(lookup.Find(lookup.Name(index++)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_NestedLookup, ScalableMutex)->Apply(AtEachThreadCount);
BENCHMARK_TEMPLATE(BM_NestedLookup, std::shared_mutex)->Apply(AtEachThreadCount);
BENCHMARK_TEMPLATE(BM_NestedLookup, NoLock)->Apply(AtEachThreadCount);

}  // namespace

BENCHMARK_MAIN();
