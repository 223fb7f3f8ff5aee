// Alloc_/Free_ pairs through the exported functions, next to the allocator
// alone.
// - context_codec_pair: codec pairs from each of BenchmarkThreadCounts()
//   (thread_counts.h) at once, all on the one codec pool: the library, the
//   library built with the standard locks (the same pool under a plain
//   std::mutex), and malloc/free and calloc/free of the same size (how the
//   allocator alone scales).
// - context_window_pair, context_device_pair, context_channel_pair: one
//   thread, the library next to a calloc'd block filled with the same fields
//   and records, without an identifier.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

void RegisterBenchmarks() {
  // Static because registration only stores the addresses: the benchmarks run after this function
  // has returned and still read through them.
  static const ContextFunctions project(LibraryBuild::Project());
  static const ContextFunctions withStdLocks(LibraryBuild::WithStdLocks());
  const std::string projectName = LibraryBuild::Project().Name();

  RegisterThreadedFigure("context_codec_pair/" + projectName, CodecPairs, &project);
  // Runs the same CodecPairs as the row above with only the function table changed, so a
  // difference between the two rows comes from the builds and not from the loop.
  RegisterThreadedFigure("context_codec_pair/" + LibraryBuild::WithStdLocks().Name(), CodecPairs, &withStdLocks);
  RegisterThreadedFigure("context_codec_pair/malloc", MallocCodecBlocks);
  RegisterThreadedFigure("context_codec_pair/calloc", CallocCodecBlocks);

  // Registered directly, not through RegisterThreadedFigure, so these rows run on one thread. The
  // part of the name before the slash is the same for both sides of a figure.
  benchmark::RegisterBenchmark(("context_window_pair/" + projectName).c_str(), WindowPairs, &project);
  benchmark::RegisterBenchmark("context_window_pair/calloc", CallocWindowBlocks);
  benchmark::RegisterBenchmark(("context_device_pair/" + projectName).c_str(), DevicePairs, &project);
  benchmark::RegisterBenchmark("context_device_pair/calloc", CallocDeviceBlocks);
  benchmark::RegisterBenchmark(("context_channel_pair/" + projectName).c_str(), ChannelPairs, &project);
  benchmark::RegisterBenchmark("context_channel_pair/calloc", CallocChannelBlocks);
}
