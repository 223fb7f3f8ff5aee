// AllocId in its worst case: n identifiers in use as one run, the lowest
// released and handed out again, so that the following AllocId starts at the
// bottom of the run and must get past all of it. ContextIdPool against the
// literal one-step search of the reference model, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "literal_id_pool.h"
#include "context/context_id_pool.h"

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
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(WorstCaseAllocId, ContextIdPool)->Apply(Sizes);
BENCHMARK_TEMPLATE(WorstCaseAllocId, LiteralIdPool)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
