// Alloc_/Free_ pairs through the exported functions, next to the allocator
// alone.
// - context_codec_pair: codec pairs from each of BenchmarkThreadCounts()
//   (thread_counts.h) at once, all on the one codec pool: the library, the
//   library built with the standard locks (the same pool under a plain
//   std::mutex), malloc/free and calloc/free of the same size (how the
//   allocator alone scales), and calloc/free with the identifier from a
//   std::mutex-guarded LIFO stack (calloc_lifo_id: the plain peer of a pool
//   that hands out the identifier released last first).
// - context_window_pair, context_device_pair, context_channel_pair: one
//   thread, the library next to a calloc'd block filled with the same fields
//   and records, without an identifier.
// - context_window_pair_live/<impl>/<live>: one thread, window pairs while
//   live other windows hold the identifiers 0 to live - 1 (one run).
// - context_window_pair_fragmented/<impl>/<runs> and
//   context_window_churn/<impl>/<runs>: one thread, 5 x 10^5 live windows
//   whose identifiers form runs runs, the gaps between them released in
//   ascending order; then either pairs (the new window takes the gap released
//   last and gives it back) or a random live window freed and a new one made
//   in its place.
// Windows (24 bytes) hold the live identifiers, so that 10^6 of them fit in
// 32 MB; the peer of those rows is calloc_lifo_id.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "CommonDef.h"
#include "library_build.h"
#include "registered_main.h"
#include "thread_counts.h"

namespace {

constexpr int32_t kDevices = 4;
constexpr int32_t kChannels = 16;
constexpr uint32_t kChannelHostValue = 7;
const uint32_t kWindowValues[2] = {640, 480};
// Both record arrays are zero-initialised and are shared by the library rows and the calloc rows,
// so a device or channel pair is given the same input on either side.
const DEVICE_RECORD kDeviceRecords[kDevices] = {};
const CHANNEL_RECORD kChannelRecords[kChannels] = {};

// The context entry points of one build.
struct ContextFunctions {
  // Looks every entry point up once, before any timing starts. Entry ends the program when a
  // symbol is absent, so no pointer is null after construction. The compiler checks the decltype
  // but not the string beside it: the two must name the same function, or the call goes through
  // the wrong type.
  explicit ContextFunctions(const LibraryBuild& build)
      : allocCodec(build.Entry<decltype(Alloc_CODEC_CONTEXT)>("Alloc_CODEC_CONTEXT")),
        freeCodec(build.Entry<decltype(Free_CODEC_CONTEXT)>("Free_CODEC_CONTEXT")),
        allocWindow(build.Entry<decltype(Alloc_WINDOW_CONTEXT)>("Alloc_WINDOW_CONTEXT")),
        freeWindow(build.Entry<decltype(Free_WINDOW_CONTEXT)>("Free_WINDOW_CONTEXT")),
        allocDevice(build.Entry<decltype(Alloc_DEVICE_CONTEXT)>("Alloc_DEVICE_CONTEXT")),
        freeDevice(build.Entry<decltype(Free_DEVICE_CONTEXT)>("Free_DEVICE_CONTEXT")),
        allocChannel(build.Entry<decltype(Alloc_CHANNEL_CONTEXT)>("Alloc_CHANNEL_CONTEXT")),
        freeChannel(build.Entry<decltype(Free_CHANNEL_CONTEXT)>("Free_CHANNEL_CONTEXT")) {}

  // These point into a build that LibraryBuild never closes, so they stay valid until the program
  // ends.
  decltype(Alloc_CODEC_CONTEXT)* allocCodec;
  decltype(Free_CODEC_CONTEXT)* freeCodec;
  decltype(Alloc_WINDOW_CONTEXT)* allocWindow;
  decltype(Free_WINDOW_CONTEXT)* freeWindow;
  decltype(Alloc_DEVICE_CONTEXT)* allocDevice;
  decltype(Free_DEVICE_CONTEXT)* freeDevice;
  decltype(Alloc_CHANNEL_CONTEXT)* allocChannel;
  decltype(Free_CHANNEL_CONTEXT)* freeChannel;
};

// The identifiers of calloc_lifo_id: the released ones on a stack, handed out
// last in first out, then fresh ones counting up from 0.
class LifoIdStack {
 public:
  uint32_t Take() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (released_.empty()) return fresh_++;
    const uint32_t id = released_.back();
    released_.pop_back();
    return id;
  }

  void Give(uint32_t id) {
    const std::lock_guard<std::mutex> hold(lock_);
    released_.push_back(id);
  }

 private:
  std::mutex lock_;
  std::vector<uint32_t> released_;
  uint32_t fresh_ = 0;
};

// Contexts from calloc with their identifiers from a LifoIdStack of their own
// kind, in the library's order: identifier, block; block freed, identifier.
template <typename Context>
class LifoIdContexts {
 public:
  Context* Alloc() {
    const uint32_t id = ids_.Take();
    auto* context = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    context->header.id = id;
    return context;
  }

  void Free(Context* context) {
    const uint32_t id = context->header.id;
    std::free(context);
    ids_.Give(id);
  }

 private:
  LifoIdStack ids_;
};

LifoIdContexts<CODEC_CONTEXT> lifoCodecs;
LifoIdContexts<WINDOW_CONTEXT> lifoWindows;

// Each thread frees a context before it asks for the next, so a run with 8 threads has at most 8
// of these contexts in use at once. A build's contexts must go back through the same
// ContextFunctions, because each build has its own pool.
void CodecPairs(benchmark::State& state, const ContextFunctions* functions) {
  for (auto _ : state) {
    CODEC_CONTEXT* context = functions->allocCodec();
    benchmark::DoNotOptimize(context);
    functions->freeCodec(context);
  }
  state.SetItemsProcessed(state.iterations());
}

void MallocCodecBlocks(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(sizeof(CODEC_CONTEXT));
    // Lets the pointer escape; without this the compiler may drop the unused malloc/free pair and
    // time an empty loop.
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

// Differs from the malloc row only in asking for a zeroed block, so the gap between the two rows
// is the cost of the zeroing.
void CallocCodecBlocks(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::calloc(1, sizeof(CODEC_CONTEXT));
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void LifoIdCodecPairs(benchmark::State& state) {
  for (auto _ : state) {
    CODEC_CONTEXT* context = lifoCodecs.Alloc();
    benchmark::DoNotOptimize(context);
    lifoCodecs.Free(context);
  }
  state.SetItemsProcessed(state.iterations());
}

void WindowPairs(benchmark::State& state, const ContextFunctions* functions) {
  for (auto _ : state) {
    WINDOW_CONTEXT* context = functions->allocWindow(kWindowValues);
    benchmark::DoNotOptimize(context);
    functions->freeWindow(context);
  }
  state.SetItemsProcessed(state.iterations());
}

void CallocWindowBlocks(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = static_cast<WINDOW_CONTEXT*>(std::calloc(1, sizeof(WINDOW_CONTEXT)));
    benchmark::DoNotOptimize(block);
    block->firstWindowValue = kWindowValues[0];
    block->secondWindowValue = kWindowValues[1];
    // Makes the compiler treat the block as read here. Otherwise the two stores above could be
    // removed as dead, since the block is freed straight after.
    benchmark::ClobberMemory();
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void DevicePairs(benchmark::State& state, const ContextFunctions* functions) {
  for (auto _ : state) {
    DEVICE_CONTEXT* context = functions->allocDevice(kDeviceRecords, kDevices);
    benchmark::DoNotOptimize(context);
    functions->freeDevice(context);
  }
  state.SetItemsProcessed(state.iterations());
}

void CallocDeviceBlocks(benchmark::State& state) {
  for (auto _ : state) {
    // Header and records share one block, so a single free releases both. sizeof is taken of the
    // array itself and therefore covers all 4 records; through a pointer it would give only the
    // pointer's size.
    auto* block = static_cast<DEVICE_CONTEXT*>(std::calloc(1, sizeof(DEVICE_CONTEXT) + sizeof kDeviceRecords));
    benchmark::DoNotOptimize(block);
    block->deviceCount = kDevices;
    // block + 1 is the first byte past the header, which is where the extra space of the calloc
    // begins.
    block->deviceRecords = reinterpret_cast<DEVICE_RECORD*>(block + 1);
    std::memcpy(block->deviceRecords, kDeviceRecords, sizeof kDeviceRecords);
    benchmark::ClobberMemory();
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

void ChannelPairs(benchmark::State& state, const ContextFunctions* functions) {
  for (auto _ : state) {
    CHANNEL_CONTEXT* context = functions->allocChannel(kChannelHostValue, kChannelRecords, kChannels);
    benchmark::DoNotOptimize(context);
    functions->freeChannel(context);
  }
  state.SetItemsProcessed(state.iterations());
}

// Same layout as the device block: one header, then 16 records directly behind it, with the host
// value stored as an additional field.
void CallocChannelBlocks(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = static_cast<CHANNEL_CONTEXT*>(std::calloc(1, sizeof(CHANNEL_CONTEXT) + sizeof kChannelRecords));
    benchmark::DoNotOptimize(block);
    block->channelHostValue = kChannelHostValue;
    block->channelCount = kChannels;
    block->channelRecords = reinterpret_cast<CHANNEL_RECORD*>(block + 1);
    std::memcpy(block->channelRecords, kChannelRecords, sizeof kChannelRecords);
    benchmark::ClobberMemory();
    std::free(block);
  }
  state.SetItemsProcessed(state.iterations());
}

// Window contexts of the library, and of calloc_lifo_id.
class ProjectWindows {
 public:
  explicit ProjectWindows(const ContextFunctions* functions) : functions_(functions) {}
  WINDOW_CONTEXT* Alloc() const { return functions_->allocWindow(kWindowValues); }
  void Free(WINDOW_CONTEXT* context) const { functions_->freeWindow(context); }

 private:
  const ContextFunctions* functions_;
};

class LifoIdWindows {
 public:
  WINDOW_CONTEXT* Alloc() const {
    WINDOW_CONTEXT* context = lifoWindows.Alloc();
    context->firstWindowValue = kWindowValues[0];
    context->secondWindowValue = kWindowValues[1];
    return context;
  }
  void Free(WINDOW_CONTEXT* context) const { lifoWindows.Free(context); }
};

constexpr std::size_t kFragmentedLive = 500000;

// The live windows of one benchmark run, freed when it ends, highest
// identifier first, so that the next run starts from the lowest one freed.
template <typename Source>
class LiveWindows {
 public:
  explicit LiveWindows(const Source& source) : source_(source) {}
  ~LiveWindows() {
    std::sort(windows_.begin(), windows_.end(),
              [](const WINDOW_CONTEXT* a, const WINDOW_CONTEXT* b) { return a->header.id > b->header.id; });
    for (WINDOW_CONTEXT* window : windows_) source_.Free(window);
  }

  LiveWindows(const LiveWindows&) = delete;
  LiveWindows& operator=(const LiveWindows&) = delete;

  // count windows with consecutive identifiers.
  void MakeRun(std::size_t count) {
    windows_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) windows_.push_back(source_.Alloc());
  }

  // live windows in runs runs: live + runs windows made, then every
  // (live + runs) / runs-th of them freed, in ascending order.
  void MakeRuns(std::size_t live, std::size_t runs) {
    MakeRun(live + runs);
    const std::size_t step = (live + runs) / runs;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      if (i % step == 0 && i / step < runs) {
        source_.Free(windows_[i]);
      } else {
        windows_[kept++] = windows_[i];
      }
    }
    windows_.resize(kept);
  }

  std::vector<WINDOW_CONTEXT*>& Windows() { return windows_; }

 private:
  const Source& source_;
  std::vector<WINDOW_CONTEXT*> windows_;
};

template <typename Source>
void TimeWindowPairs(benchmark::State& state, const Source& source) {
  for (auto _ : state) {
    WINDOW_CONTEXT* context = source.Alloc();
    benchmark::DoNotOptimize(context);
    source.Free(context);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Source>
void WindowPairsWithLive(benchmark::State& state, const Source* source) {
  LiveWindows<Source> live(*source);
  live.MakeRun(static_cast<std::size_t>(state.range(0)));
  TimeWindowPairs(state, *source);
}

template <typename Source>
void FragmentedWindowPairs(benchmark::State& state, const Source* source) {
  LiveWindows<Source> live(*source);
  live.MakeRuns(kFragmentedLive, static_cast<std::size_t>(state.range(0)));
  TimeWindowPairs(state, *source);
}

// Each iteration frees a random live window and makes a new one in its
// place. The random slots are drawn before timing starts.
// The figure is bound by two dependent cache misses that every impl pays
// alike: the slot of windows (4 MB) and then the freed window's header,
// a random line of the 16 MB of live blocks. What the impl does besides,
// the identifier's release and reuse and the allocator's calls, is a few
// lines that mostly hit the cache, so the row tells the impls apart only
// by those: expect the ratio near 1, with the spread of the memory system.
template <typename Source>
void FragmentedWindowChurn(benchmark::State& state, const Source* source) {
  LiveWindows<Source> live(*source);
  live.MakeRuns(kFragmentedLive, static_cast<std::size_t>(state.range(0)));
  std::vector<WINDOW_CONTEXT*>& windows = live.Windows();
  constexpr std::size_t kSlots = 1 << 16;
  std::vector<uint32_t> slots(kSlots);
  std::mt19937 random(29);
  std::uniform_int_distribution<uint32_t> slot(0, static_cast<uint32_t>(windows.size() - 1));
  for (uint32_t& drawn : slots) drawn = slot(random);
  std::size_t next = 0;
  for (auto _ : state) {
    WINDOW_CONTEXT*& window = windows[slots[next++ % kSlots]];
    source->Free(window);
    window = source->Alloc();
    benchmark::DoNotOptimize(window);
  }
  state.SetItemsProcessed(state.iterations());
}

// The window rows of one impl.
template <typename Source>
void RegisterWindowRows(const std::string& impl, const Source* source) {
  benchmark::RegisterBenchmark(("context_window_pair_live/" + impl).c_str(), WindowPairsWithLive<Source>, source)
      ->Arg(0)
      ->Arg(1000)
      ->Arg(1000000);
  benchmark::RegisterBenchmark(("context_window_pair_fragmented/" + impl).c_str(), FragmentedWindowPairs<Source>,
                               source)
      ->Arg(1000)
      ->Arg(100000)
      ->Arg(500000);
  benchmark::RegisterBenchmark(("context_window_churn/" + impl).c_str(), FragmentedWindowChurn<Source>, source)
      ->Arg(1000)
      ->Arg(100000)
      ->Arg(500000);
}

}  // namespace

void RegisterBenchmarks() {
  static const ContextFunctions project(LibraryBuild::Project());
  static const ContextFunctions withStdLocks(LibraryBuild::WithStdLocks());
  const std::string projectName = LibraryBuild::Project().Name();

  RegisterThreadedFigure("context_codec_pair/" + projectName, CodecPairs, &project);
  RegisterThreadedFigure("context_codec_pair/" + LibraryBuild::WithStdLocks().Name(), CodecPairs, &withStdLocks);
  RegisterThreadedFigure("context_codec_pair/malloc", MallocCodecBlocks);
  RegisterThreadedFigure("context_codec_pair/calloc", CallocCodecBlocks);
  RegisterThreadedFigure("context_codec_pair/calloc_lifo_id", LifoIdCodecPairs);

  benchmark::RegisterBenchmark(("context_window_pair/" + projectName).c_str(), WindowPairs, &project);
  benchmark::RegisterBenchmark("context_window_pair/calloc", CallocWindowBlocks);
  benchmark::RegisterBenchmark(("context_device_pair/" + projectName).c_str(), DevicePairs, &project);
  benchmark::RegisterBenchmark("context_device_pair/calloc", CallocDeviceBlocks);
  benchmark::RegisterBenchmark(("context_channel_pair/" + projectName).c_str(), ChannelPairs, &project);
  benchmark::RegisterBenchmark("context_channel_pair/calloc", CallocChannelBlocks);

  static const ProjectWindows projectWindows(&project);
  static const LifoIdWindows lifoIdWindows;
  RegisterWindowRows(projectName, &projectWindows);
  RegisterWindowRows("calloc_lifo_id", &lifoIdWindows);
}
