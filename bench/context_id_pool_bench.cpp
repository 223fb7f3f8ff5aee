// ContextIdPool against the literal one-step search of the reference model
// (an ordered set of the identifiers in use), in the same run:
// - context_id_pool_worst_alloc/<impl>/<n>: AllocId in its worst case: n
//   identifiers in use as one run, the lowest released and handed out again,
//   so that the following AllocId starts at the bottom of the run and must
//   get past all of it;
// - context_id_pool_memory/<impl>/<runs>: the heap bytes of a pool (the pool
//   object included) holding 5 x 10^5 identifiers in use in runs runs,
//   counted by the program's operator new (heap_counter.h), per identifier
//   in use and per run; measured once, before any benchmark runs, and
//   reported as counters.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "context/context_id_pool.h"
#include "heap_counter.h"
#include "literal_id_pool.h"

namespace {

using CommonDef::internal::ContextIdPool;

// One iteration: release 0, take it back, take the identifier past the run
// (the walk), release that one again so that the next iteration starts alike.
template <typename Pool>
void WorstCaseAllocId(benchmark::State& state) {
  const auto inUse = static_cast<uint32_t>(state.range(0));
  Pool pool;
  for (uint32_t i = 0; i < inUse; ++i) pool.AllocId();
  for (auto _ : state) {
    pool.FreeId(0);
    benchmark::DoNotOptimize(pool.AllocId());
    const uint32_t pastTheRun = pool.AllocId();
    benchmark::DoNotOptimize(pastTheRun);
    pool.FreeId(pastTheRun);
  }
  state.SetLabel("free lowest, AllocId x2, free");
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(WorstCaseAllocId, ContextIdPool)->Name("context_id_pool_worst_alloc/commondef")->Apply(Sizes);
BENCHMARK_TEMPLATE(WorstCaseAllocId, LiteralIdPool)->Name("context_id_pool_worst_alloc/literal_model")->Apply(Sizes);

constexpr std::size_t kLive = 500000;

struct MemoryFigures {
  double heapBytesPerLiveId;
  double heapBytesPerRun;
};

// kLive identifiers in use in runs runs: kLive + runs taken, then every
// (kLive + runs) / runs-th of them released, the first one included.
template <typename Pool>
MemoryFigures MeasureMemory(std::size_t runs) {
  const std::size_t before = HeapBytesInUse();
  auto pool = std::make_unique<Pool>();
  const std::size_t taken = kLive + runs;
  for (std::size_t i = 0; i < taken; ++i) pool->AllocId();
  const std::size_t step = taken / runs;
  for (std::size_t i = 0; i < runs; ++i) pool->FreeId(static_cast<uint32_t>(i * step));
  const auto bytes = static_cast<double>(HeapBytesInUse() - before);
  return {bytes / static_cast<double>(kLive), bytes / static_cast<double>(runs)};
}

void ReportMemory(benchmark::State& state, MemoryFigures figures) {
  for (auto _ : state) benchmark::DoNotOptimize(figures);
  state.counters["heap_bytes_per_live_id"] = figures.heapBytesPerLiveId;
  state.counters["heap_bytes_per_run"] = figures.heapBytesPerRun;
}

template <typename Pool>
void RegisterMemoryFigures(const char* impl) {
  for (std::size_t runs : {std::size_t{1000}, std::size_t{100000}, std::size_t{500000}}) {
    const std::string name = std::string("context_id_pool_memory/") + impl + "/" + std::to_string(runs);
    benchmark::RegisterBenchmark(name.c_str(), ReportMemory, MeasureMemory<Pool>(runs))->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMemoryFigures<ContextIdPool>("commondef");
  RegisterMemoryFigures<LiteralIdPool>("literal_model");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
