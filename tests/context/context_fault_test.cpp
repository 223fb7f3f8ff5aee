// Alloc_ functions whose block cannot be had: the size does not fit in size_t
// (32-bit targets) or the heap refuses it. Each gives null and keeps no
// identifier. Each test runs in a process of its own, so pools start at 0.
// The program links allocator_returns_null: under the sanitizers a refused
// allocation would otherwise abort it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CommonDef.h"

namespace {

struct HugeCase {
  const char* name;
  bool device;  // else channel
  int32_t count;
};

// gtest would otherwise print the bytes of the struct, padding included.
void PrintTo(const HugeCase& param, std::ostream* out) {
  *out << param.name << " (" << (param.device ? "device" : "channel") << " count " << param.count << ")";
}

// The largest count whose block still fits in size_t, where that is below
// INT32_MAX (32-bit targets): the heap must refuse it.
int32_t LargestFittingCount(std::size_t fixedSize, std::size_t entrySize) {
  const std::size_t count = (SIZE_MAX - fixedSize) / entrySize;
  return count < INT32_MAX ? static_cast<int32_t>(count) : 0;
}

std::vector<HugeCase> HugeCases() {
  // INT32_MAX records overflow size_t on 32-bit targets and are far beyond
  // any heap on 64-bit ones (about 3 TB of devices, 590 GB of channels).
  std::vector<HugeCase> cases = {{"DeviceCountMax", true, INT32_MAX}, {"ChannelCountMax", false, INT32_MAX}};
  if (int32_t count = LargestFittingCount(sizeof(DEVICE_CONTEXT), sizeof(DEVICE_RECORD))) {
    cases.push_back({"DeviceLargestFittingCount", true, count});
  }
  if (int32_t count = LargestFittingCount(sizeof(CHANNEL_CONTEXT), sizeof(CHANNEL_RECORD))) {
    cases.push_back({"ChannelLargestFittingCount", false, count});
  }
  return cases;
}

class HugeContextTest : public testing::TestWithParam<HugeCase> {
 protected:
  // Makes a small context of the case's kind and returns its identifier.
  uint32_t AllocSmall() {
    if (GetParam().device) {
      DEVICE_CONTEXT* device = Alloc_DEVICE_CONTEXT(&device_, 1);
      EXPECT_NE(device, nullptr);
      devices_.push_back(device);
      return device ? device->header.id : UINT32_MAX;
    }
    CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(0, &channel_, 1);
    EXPECT_NE(channel, nullptr);
    channels_.push_back(channel);
    return channel ? channel->header.id : UINT32_MAX;
  }
  void* AllocHuge() {
    const HugeCase& param = GetParam();
    if (param.device) return Alloc_DEVICE_CONTEXT(&device_, param.count);
    return Alloc_CHANNEL_CONTEXT(0, &channel_, param.count);
  }
  void TearDown() override {
    for (DEVICE_CONTEXT* device : devices_) Free_DEVICE_CONTEXT(device);
    for (CHANNEL_CONTEXT* channel : channels_) Free_CHANNEL_CONTEXT(channel);
  }

 private:
  DEVICE_RECORD device_{};
  CHANNEL_RECORD channel_{};
  std::vector<DEVICE_CONTEXT*> devices_;
  std::vector<CHANNEL_CONTEXT*> channels_;
};

TEST_P(HugeContextTest, GivesNullAndKeepsNoIdentifier) {
  EXPECT_EQ(AllocSmall(), 0u);
  EXPECT_EQ(AllocHuge(), nullptr);
  EXPECT_EQ(AllocHuge(), nullptr);
  // Had the refused calls kept identifiers 1 and 2, this would get 3.
  EXPECT_EQ(AllocSmall(), 1u);
  EXPECT_EQ(AllocSmall(), 2u);
}

INSTANTIATE_TEST_SUITE_P(RefusedBlocks, HugeContextTest, testing::ValuesIn(HugeCases()),
                         [](const testing::TestParamInfo<HugeCase>& info) { return std::string(info.param.name); });

}  // namespace
