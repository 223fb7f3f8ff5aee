// An Alloc_/Free_ pair of each kind through the shared library, next to a
// bare pair doing the same work without identifiers: calloc of the same size,
// the same fields and copy of records, free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "CommonDef.h"

namespace {

constexpr int32_t kDevices = 4;
constexpr int32_t kChannels = 16;
const uint32_t kWindowValues[2] = {640, 480};
DEVICE_RECORD devices[kDevices];
CHANNEL_RECORD channels[kChannels];

void CodecContext(benchmark::State& state) {
  for (auto _ : state) {
    CODEC_CONTEXT* context = Alloc_CODEC_CONTEXT();
    benchmark::DoNotOptimize(context);
    Free_CODEC_CONTEXT(context);
  }
}

void BareCodecBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = static_cast<CODEC_CONTEXT*>(std::calloc(1, sizeof(CODEC_CONTEXT)));
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

void WindowContext(benchmark::State& state) {
  for (auto _ : state) {
    WINDOW_CONTEXT* context = Alloc_WINDOW_CONTEXT(kWindowValues);
    benchmark::DoNotOptimize(context);
    Free_WINDOW_CONTEXT(context);
  }
}

void BareWindowBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = static_cast<WINDOW_CONTEXT*>(std::calloc(1, sizeof(WINDOW_CONTEXT)));
    benchmark::DoNotOptimize(block);
    block->firstWindowValue = kWindowValues[0];
    block->secondWindowValue = kWindowValues[1];
    benchmark::ClobberMemory();
    std::free(block);
  }
}

void DeviceContext(benchmark::State& state) {
  for (auto _ : state) {
    DEVICE_CONTEXT* context = Alloc_DEVICE_CONTEXT(devices, kDevices);
    benchmark::DoNotOptimize(context);
    Free_DEVICE_CONTEXT(context);
  }
}

void BareDeviceBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto* block =
        static_cast<DEVICE_CONTEXT*>(std::calloc(1, sizeof(DEVICE_CONTEXT) + kDevices * sizeof(DEVICE_RECORD)));
    benchmark::DoNotOptimize(block);
    block->deviceCount = kDevices;
    block->deviceRecords = reinterpret_cast<DEVICE_RECORD*>(block + 1);
    std::memcpy(block->deviceRecords, devices, sizeof devices);
    benchmark::ClobberMemory();
    std::free(block);
  }
}

void ChannelContext(benchmark::State& state) {
  for (auto _ : state) {
    CHANNEL_CONTEXT* context = Alloc_CHANNEL_CONTEXT(7, channels, kChannels);
    benchmark::DoNotOptimize(context);
    Free_CHANNEL_CONTEXT(context);
  }
}

void BareChannelBlock(benchmark::State& state) {
  for (auto _ : state) {
    auto* block =
        static_cast<CHANNEL_CONTEXT*>(std::calloc(1, sizeof(CHANNEL_CONTEXT) + kChannels * sizeof(CHANNEL_RECORD)));
    benchmark::DoNotOptimize(block);
    block->channelHostValue = 7;
    block->channelCount = kChannels;
    block->channelRecords = reinterpret_cast<CHANNEL_RECORD*>(block + 1);
    std::memcpy(block->channelRecords, channels, sizeof channels);
    benchmark::ClobberMemory();
    std::free(block);
  }
}

BENCHMARK(CodecContext);
BENCHMARK(BareCodecBlock);
BENCHMARK(WindowContext);
BENCHMARK(BareWindowBlock);
BENCHMARK(DeviceContext);
BENCHMARK(BareDeviceBlock);
BENCHMARK(ChannelContext);
BENCHMARK(BareChannelBlock);

}  // namespace

BENCHMARK_MAIN();
