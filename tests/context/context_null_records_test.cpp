// Alloc_DEVICE_CONTEXT and Alloc_CHANNEL_CONTEXT with a null record array and
// a count that asks for records: refused before anything is read or taken.
// Each test runs in a process of its own, so every pool starts at 0.
#include <gtest/gtest.h>

#include <cstdint>

#include "CommonDef.h"

namespace {

// The largest count is refused before its block would be sought: on a 64-bit
// target that block fits in size_t, and the sanitizers' allocators would
// abort on it.
constexpr int32_t kRecordCounts[] = {1, 2, INT32_MAX};

TEST(ContextNullRecordsTest, DeviceContextOfNullRecordsGivesNullAndTakesNoIdentifier) {
  for (int32_t count : kRecordCounts) {
    EXPECT_EQ(Alloc_DEVICE_CONTEXT(nullptr, count), nullptr) << count;
  }
  const DEVICE_RECORD record = {};
  DEVICE_CONTEXT* device = Alloc_DEVICE_CONTEXT(&record, 1);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->header.id, 0u);
  Free_DEVICE_CONTEXT(device);
}

TEST(ContextNullRecordsTest, ChannelContextOfNullRecordsGivesNullAndTakesNoIdentifier) {
  for (int32_t count : kRecordCounts) {
    EXPECT_EQ(Alloc_CHANNEL_CONTEXT(7, nullptr, count), nullptr) << count;
  }
  // A count of 0 reads no records, so null is still accepted there.
  CHANNEL_CONTEXT* empty = Alloc_CHANNEL_CONTEXT(7, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->header.id, 0u);
  EXPECT_EQ(empty->channelRecords, nullptr);
  const CHANNEL_RECORD record = {};
  CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(7, &record, 1);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->header.id, 1u);
  Free_CHANNEL_CONTEXT(channel);
  Free_CHANNEL_CONTEXT(empty);
}

}  // namespace
