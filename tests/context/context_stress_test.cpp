// Many threads making and releasing contexts of every kind at once, some of
// them through release callbacks that make and release contexts themselves.
// The live identifiers of each kind must stay unique; run under TSan this also
// checks the pools' locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "CommonDef.h"

namespace {

constexpr int kKinds = 4;

// The identifiers of live records per kind, as the test sees them: entered
// right after Alloc_ returns, removed right before Free_ is called, so a
// duplicate means two live records share an identifier.
class LiveIdentifiers {
 public:
  void Enter(int kind, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!live_[kind].insert(id).second) ++duplicates_;
  }
  void Leave(int kind, uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_[kind].erase(id);
  }
  int Duplicates() {
    std::lock_guard<std::mutex> hold(mutex_);
    return duplicates_;
  }

 private:
  std::mutex mutex_;
  std::set<uint32_t> live_[kKinds];
  int duplicates_ = 0;
};

LiveIdentifiers liveIdentifiers;
std::atomic<int> damagedRecords{0};
std::atomic<int> callbackCalls{0};

const uint32_t kWindowValues[2] = {1, 2};
const DEVICE_RECORD kDevices[2] = {};
const CHANNEL_RECORD kChannels[2] = {};

// The host bytes of every record hold its kind and a copy of its identifier,
// so that a callback can tell whether it got the record whole.
void* Make(int kind) {
  void* record = nullptr;
  switch (kind) {
    case 0: record = Alloc_CODEC_CONTEXT(); break;
    case 1: record = Alloc_WINDOW_CONTEXT(kWindowValues); break;
    case 2: record = Alloc_DEVICE_CONTEXT(kDevices, 2); break;
    case 3: record = Alloc_CHANNEL_CONTEXT(7, kChannels, 2); break;
  }
  auto* header = static_cast<CONTEXT_HEADER*>(record);
  liveIdentifiers.Enter(kind, header->id);
  std::memcpy(header->hostBytes, &header->id, sizeof header->id);
  header->hostBytes[4] = static_cast<uint8_t>(kind);
  return record;
}

void Release(void* record) {
  auto* header = static_cast<CONTEXT_HEADER*>(record);
  const int kind = header->hostBytes[4];
  liveIdentifiers.Leave(kind, header->id);
  switch (kind) {
    case 0: Free_CODEC_CONTEXT(static_cast<CODEC_CONTEXT*>(record)); break;
    case 1: Free_WINDOW_CONTEXT(static_cast<WINDOW_CONTEXT*>(record)); break;
    case 2: Free_DEVICE_CONTEXT(static_cast<DEVICE_CONTEXT*>(record)); break;
    case 3: Free_CHANNEL_CONTEXT(static_cast<CHANNEL_CONTEXT*>(record)); break;
  }
}

// Checks the record, then makes and releases one context of every kind.
void MakeAndReleaseInside(void* record) {
  ++callbackCalls;
  const auto* header = static_cast<const CONTEXT_HEADER*>(record);
  if (std::memcmp(header->hostBytes, &header->id, sizeof header->id) != 0) ++damagedRecords;
  for (int kind = 0; kind < kKinds; ++kind) Release(Make(kind));
}

void Churn(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<void*> mine;
  for (int step = 0; step < 4000; ++step) {
    if (mine.empty() || random() % 2 == 0) {
      void* record = Make(static_cast<int>(random() % kKinds));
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
  EXPECT_EQ(liveIdentifiers.Duplicates(), 0);
  EXPECT_EQ(damagedRecords.load(), 0);
  EXPECT_GT(callbackCalls.load(), 0);
}

}  // namespace
