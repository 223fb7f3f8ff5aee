// Many threads making and releasing contexts of every kind at once, some of
// them through release callbacks that make and release contexts themselves.
// The live identifiers of each kind must stay unique (LiveIdentifiers says
// when two live records share one); run under TSan this also checks the
// pools' locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "CommonDef.h"
#include "context_kinds.h"
#include "live_identifiers.h"

namespace {

LiveIdentifiers liveIdentifiers;
std::atomic<int> duplicateIdentifiers{0};
std::atomic<int> damagedRecords{0};
std::atomic<int> callbackCalls{0};

const uint32_t kWindowValues[2] = {1, 2};
const DEVICE_RECORD kDevices[2] = {};
const CHANNEL_RECORD kChannels[2] = {};

// The host bytes of every record hold its kind and a copy of its identifier,
// so that a callback can tell whether it got the record whole.
void* Make(ContextKind kind) {
  ContextArguments arguments;
  arguments.windowValues = kWindowValues;
  arguments.devices = kDevices;
  arguments.deviceCount = 2;
  arguments.channelHostValue = 7;
  arguments.channels = kChannels;
  arguments.channelCount = 2;
  CONTEXT_HEADER* header = AllocContext(kind, arguments);
  if (!liveIdentifiers.Enter(kind, header->id)) ++duplicateIdentifiers;
  std::memcpy(header->hostBytes, &header->id, sizeof header->id);
  header->hostBytes[4] = static_cast<uint8_t>(IndexOf(kind));
  return header;
}

void Release(void* record) {
  auto* header = static_cast<CONTEXT_HEADER*>(record);
  const ContextKind kind = kEveryContextKind[header->hostBytes[4]];
  liveIdentifiers.Leave(kind, header->id);
  FreeContext(kind, record);
}

// Checks the record, then makes and releases one context of every kind.
void MakeAndReleaseInside(void* record) {
  ++callbackCalls;
  const auto* header = static_cast<const CONTEXT_HEADER*>(record);
  if (std::memcmp(header->hostBytes, &header->id, sizeof header->id) != 0) ++damagedRecords;
  for (ContextKind kind : kEveryContextKind) Release(Make(kind));
}

void Churn(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<void*> mine;
  for (int step = 0; step < 4000; ++step) {
    if (mine.empty() || random() % 2 == 0) {
      void* record = Make(kEveryContextKind[random() % kContextKindCount]);
      if (random() % 8 == 0) static_cast<CONTEXT_HEADER*>(record)->release = MakeAndReleaseInside;
      mine.push_back(record);
    } else {
      const std::size_t index = random() % mine.size();
      Release(mine[index]);
      mine[index] = mine.back();
      mine.pop_back();
    }
  }
  for (void* record : mine) Release(record);
}

TEST(ContextStressTest, LiveIdentifiersOfAKindStayUniqueAcrossThreads) {
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) threads.emplace_back(Churn, t + 1);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(duplicateIdentifiers.load(), 0);
  EXPECT_EQ(damagedRecords.load(), 0);
  EXPECT_GT(callbackCalls.load(), 0);
}

}  // namespace
