// The eight exported context functions, through the shared library. Every
// test runs in a process of its own, so each pool starts fresh at 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CommonDef.h"
#include "context_kinds.h"

namespace {

// The two values differ and both have the top bit set, so swapped or narrowed fields show up in
// the byte comparison.
constexpr uint32_t kWindowValues[2] = {0x80000001u, 0xFFFFFFFEu};
constexpr uint32_t kChannelHostValue = 0xC0FFEE01u;
constexpr int32_t kDeviceCount = 2;
constexpr int32_t kChannelCount = 3;

// Each pair of record type and count has its own static array, filled on the first call, so the
// pointer stays valid for the whole process and later calls see the same bytes.
template <typename Record, int32_t count>
const Record* PatternedRecords() {
  static Record records[count];
  static bool filled = false;
  if (!filled) {
    auto* bytes = reinterpret_cast<unsigned char*>(records);
    // The cast keeps the low 8 bits: bytes 0, 1 and 2 become 1, 8 and 15, and byte 37 wraps from
    // 260 to 4. As 7 is odd, the pattern repeats only after 256 bytes, so records copied from a
    // shifted position do not match.
    for (std::size_t i = 0; i < sizeof(records); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    filled = true;
  }
  return records;
}

const DEVICE_RECORD* Devices() { return PatternedRecords<DEVICE_RECORD, kDeviceCount>(); }
const CHANNEL_RECORD* Channels() { return PatternedRecords<CHANNEL_RECORD, kChannelCount>(); }

// What every record of these tests is made from.
ContextArguments Arguments() {
  ContextArguments arguments;
  arguments.windowValues = kWindowValues;
  arguments.devices = Devices();
  arguments.deviceCount = kDeviceCount;
  arguments.channelHostValue = kChannelHostValue;
  arguments.channels = Channels();
  arguments.channelCount = kChannelCount;
  return arguments;
}

// Uses the same Arguments() as ExpectedImage and BytesOf, which take the block size from them; a
// record made with other counts must not be passed to those two.
void* AllocOf(ContextKind kind) { return AllocContext(kind, Arguments()); }

// What a new record made by AllocOf must hold, byte for byte.
std::vector<unsigned char> ExpectedImage(ContextKind kind, const void* record, uint32_t id) {
  // Starts from zeros, so every byte not filled in below, padding and the release field included,
  // must be zero in the record too.
  std::vector<unsigned char> image(ContextBlockSize(kind, Arguments()), 0);
  unsigned char* block = image.data();
  const auto* self = static_cast<const unsigned char*>(record);
  std::memcpy(block + offsetof(CONTEXT_HEADER, id), &id, sizeof id);
  switch (kind) {
    case ContextKind::kCodec: break;
    case ContextKind::kWindow:
      std::memcpy(block + offsetof(WINDOW_CONTEXT, firstWindowValue), &kWindowValues[0], 4);
      std::memcpy(block + offsetof(WINDOW_CONTEXT, secondWindowValue), &kWindowValues[1], 4);
      break;
    case ContextKind::kDevice: {
      // The record must point at its own entries, directly behind its fixed part. That address
      // differs from record to record, which is why the image needs the record and not just its
      // kind.
      const void* entries = self + sizeof(DEVICE_CONTEXT);
      std::memcpy(block + offsetof(DEVICE_CONTEXT, deviceCount), &kDeviceCount, 4);
      std::memcpy(block + offsetof(DEVICE_CONTEXT, deviceRecords), &entries, sizeof entries);
      std::memcpy(block + sizeof(DEVICE_CONTEXT), Devices(), kDeviceCount * sizeof(DEVICE_RECORD));
      break;
    }
    case ContextKind::kChannel: {
      const void* entries = self + sizeof(CHANNEL_CONTEXT);
      std::memcpy(block + offsetof(CHANNEL_CONTEXT, channelHostValue), &kChannelHostValue, 4);
      std::memcpy(block + offsetof(CHANNEL_CONTEXT, channelCount), &kChannelCount, 4);
      std::memcpy(block + offsetof(CHANNEL_CONTEXT, channelRecords), &entries, sizeof entries);
      std::memcpy(block + sizeof(CHANNEL_CONTEXT), Channels(), kChannelCount * sizeof(CHANNEL_RECORD));
      break;
    }
  }
  return image;
}

// Takes a copy, so a test can keep the state of a record and compare it after the record has
// changed or while it is being released.
std::vector<unsigned char> BytesOf(ContextKind kind, const void* record) {
  const auto* bytes = static_cast<const unsigned char*>(record);
  return std::vector<unsigned char>(bytes, bytes + ContextBlockSize(kind, Arguments()));
}

// Works for every kind because each context record begins with its header.
CONTEXT_HEADER& HeaderOf(void* record) { return *static_cast<CONTEXT_HEADER*>(record); }

// What the release callbacks of a test saw. A callback gets nothing but the
// record, so they report here.
struct CallbackLog {
  ContextKind kind = ContextKind::kCodec;
  std::vector<unsigned char> expected;  // the record as it must look to the callback
  int calls = 0;
  bool sawWholeRecord = false;
  int strayCalls = 0;
  uint32_t nestedId = 0;
};
// Nothing resets this between tests; the exact call counts they expect rely on each test starting
// with a fresh process.
CallbackLog callbackLog;

// The comparison covers the header as well, so the expected bytes must be taken after the release
// field is set.
void CompareWithExpected(void* record) {
  ++callbackLog.calls;
  callbackLog.sawWholeRecord = BytesOf(callbackLog.kind, record) == callbackLog.expected;
}

// Installed only by OverwriteIdAndCallback. A call means that the release field was read again
// after the first callback had returned.
void StrayCallback(void*) { ++callbackLog.strayCalls; }

// Writes 0 because the test keeps identifier 0 in use: were the changed field used for the
// release, the wrong identifier would go back to the pool.
void OverwriteIdAndCallback(void* record) {
  ++callbackLog.calls;
  HeaderOf(record).id = 0;
  HeaderOf(record).release = StrayCallback;
}

// Makes and releases a record of its own kind (which must not get the
// identifier of the record being released) and one of every other kind.
void AllocateAndFreeInside(void* record) {
  ++callbackLog.calls;
  void* nested = AllocOf(callbackLog.kind);
  callbackLog.nestedId = HeaderOf(nested).id;
  // Compared only after the nested allocation, so a block that overlapped the outer record or
  // overwrote it would be noticed.
  callbackLog.sawWholeRecord = BytesOf(callbackLog.kind, record) == callbackLog.expected;
  // The records made here have no release callback of their own, so freeing them does not lead
  // back into this function.
  for (ContextKind other : kEveryContextKind) {
    if (other != callbackLog.kind) FreeContext(other, AllocOf(other));
  }
  FreeContext(callbackLog.kind, nested);
}

// Keeps the records of one test in order of allocation. An index is a position in that order, not
// an identifier: after a release and a new allocation the two differ. TearDown frees whatever a
// test leaves behind.
class ContextKindTest : public testing::TestWithParam<ContextKind> {
 protected:
  ContextKind kind() const { return GetParam(); }
  uint32_t AllocId() {
    void* record = AllocOf(kind());
    EXPECT_NE(record, nullptr);
    live_.push_back(record);
    return HeaderOf(record).id;
  }
  void* Record(std::size_t index) { return live_[index]; }
  void Release(std::size_t index) {
    FreeContext(kind(), live_[index]);
    // The slot stays, so later indexes do not move, and its null keeps TearDown from freeing the
    // record a second time; TearDown relies on a free of null doing nothing.
    live_[index] = nullptr;
  }
  void TearDown() override {
    for (void* record : live_) FreeContext(kind(), record);
  }

 private:
  std::vector<void*> live_;
};

TEST_P(ContextKindTest, FirstRecordHasIdentifierZeroAndOnlyWhatItWasGiven) {
  void* record = AllocOf(kind());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(BytesOf(kind(), record), ExpectedImage(kind(), record, 0));
  FreeContext(kind(), record);
}

TEST_P(ContextKindTest, ReleasedIdentifierIsHandedOutFirst) {
  EXPECT_EQ(AllocId(), 0u);
  EXPECT_EQ(AllocId(), 1u);
  EXPECT_EQ(AllocId(), 2u);
  Release(1);
  EXPECT_EQ(AllocId(), 1u);
  // Index 0 is still the first record made. The record that took over identifier 1 sits at index
  // 3.
  Release(0);
  EXPECT_EQ(AllocId(), 0u);
  // Identifiers 0, 1 and 2 are all in use again, so the next free one is 3.
  EXPECT_EQ(AllocId(), 3u);
}

TEST_P(ContextKindTest, CallbackSeesTheWholeRecordBeforeItIsFreed) {
  ASSERT_EQ(AllocId(), 0u);
  ASSERT_EQ(AllocId(), 1u);
  callbackLog.kind = kind();
  HeaderOf(Record(1)).release = CompareWithExpected;
  // Taken after the callback is set, as the callback compares the release field too; taken
  // earlier, the image would hold zeros there and never match.
  callbackLog.expected = BytesOf(kind(), Record(1));
  Release(1);
  EXPECT_EQ(callbackLog.calls, 1);
  EXPECT_TRUE(callbackLog.sawWholeRecord);
  // Getting 1 again shows that the identifier went back to the pool although a callback ran.
  EXPECT_EQ(AllocId(), 1u);
}

TEST_P(ContextKindTest, CallbackOverwritingIdAndCallbackChangesNeither) {
  ASSERT_EQ(AllocId(), 0u);
  ASSERT_EQ(AllocId(), 1u);
  HeaderOf(Record(1)).release = OverwriteIdAndCallback;
  Release(1);
  EXPECT_EQ(callbackLog.calls, 1);
  EXPECT_EQ(callbackLog.strayCalls, 0);
  // Identifier 1 went back, not the 0 written by the callback (still in use).
  EXPECT_EQ(AllocId(), 1u);
  // Had the 0 been given back as well, this call could hand it out a second time while the first
  // record still holds it.
  EXPECT_EQ(AllocId(), 2u);
}

TEST_P(ContextKindTest, CallbackMayAllocateAndFreeContexts) {
  ASSERT_EQ(AllocId(), 0u);
  callbackLog.kind = kind();
  HeaderOf(Record(0)).release = AllocateAndFreeInside;
  callbackLog.expected = BytesOf(kind(), Record(0));
  Release(0);
  EXPECT_EQ(callbackLog.calls, 1);
  EXPECT_TRUE(callbackLog.sawWholeRecord);
  EXPECT_EQ(callbackLog.nestedId, 1u);  // 0 was still in use inside the callback
  // The nested record gave back 1 during the callback and the outer one gave back 0 after it. The
  // identifier released last is handed out first, so this is 0.
  EXPECT_EQ(AllocId(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ContextKindTest, testing::ValuesIn(kEveryContextKind),
                         [](const testing::TestParamInfo<ContextKind>& info) {
                           std::string name = ContextKindName(info.param);
                           // Turns a lower-case first letter into its capital, for example 'c'
                           // into 'C'; the name must not be empty and must start with a lower-case
                           // letter.
                           name[0] = static_cast<char>(name[0] - 'a' + 'A');
                           return name;
                         });

TEST(ContextRecordsTest, RefusedCountsGiveNullAndTakeNoIdentifier) {
  // A count of 0 is refused for devices but accepted for channels, so it is missing from the
  // second list and tried separately below.
  for (int32_t count : {0, -1, INT32_MIN}) {
    EXPECT_EQ(Alloc_DEVICE_CONTEXT(nullptr, count), nullptr) << count;
  }
  for (int32_t count : {-1, INT32_MIN}) {
    EXPECT_EQ(Alloc_CHANNEL_CONTEXT(kChannelHostValue, nullptr, count), nullptr) << count;
  }
  DEVICE_CONTEXT* device = Alloc_DEVICE_CONTEXT(Devices(), 1);
  ASSERT_NE(device, nullptr);
  // Identifier 0 here, and for the channel below, proves that none of the refused calls used one
  // up.
  EXPECT_EQ(device->header.id, 0u);
  EXPECT_EQ(device->deviceCount, 1);
  // The records must lie in the same block as the context, right behind its fixed part, not at the
  // caller's array.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(device->deviceRecords),
            reinterpret_cast<unsigned char*>(device) + sizeof(DEVICE_CONTEXT));
  EXPECT_EQ(std::memcmp(device->deviceRecords, Devices(), sizeof(DEVICE_RECORD)), 0);
  CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(kChannelHostValue, nullptr, 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->header.id, 0u);
  Free_CHANNEL_CONTEXT(channel);
  Free_DEVICE_CONTEXT(device);
}

TEST(ContextRecordsTest, ChannelContextWithNoRecordsHasOnlyItsFixedPart) {
  CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(kChannelHostValue, nullptr, 0);
  ASSERT_NE(channel, nullptr);
  // Identifier, count and record pointer are all zero in this case, so the host value is the only
  // part that has to be filled in.
  std::vector<unsigned char> expected(sizeof(CHANNEL_CONTEXT), 0);
  std::memcpy(expected.data() + offsetof(CHANNEL_CONTEXT, channelHostValue), &kChannelHostValue, 4);
  const auto* bytes = reinterpret_cast<const unsigned char*>(channel);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof(CHANNEL_CONTEXT)), expected);
  EXPECT_EQ(channel->channelRecords, nullptr);
  Free_CHANNEL_CONTEXT(channel);
}

TEST(ContextRecordsTest, WindowContextOfNullGivesNullAndTakesNoIdentifier) {
  EXPECT_EQ(Alloc_WINDOW_CONTEXT(nullptr), nullptr);
  WINDOW_CONTEXT* window = Alloc_WINDOW_CONTEXT(kWindowValues);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->header.id, 0u);
  Free_WINDOW_CONTEXT(window);
}

TEST(ContextRecordsTest, FreeOfNullDoesNothing) {
  // Stays alive through the null calls and holds identifier 0. The next codec must then get 1: a 0
  // would mean that a null call had released it, a 2 that one had been used up.
  CODEC_CONTEXT* codec = Alloc_CODEC_CONTEXT();
  ASSERT_NE(codec, nullptr);
  Free_CODEC_CONTEXT(nullptr);
  Free_WINDOW_CONTEXT(nullptr);
  Free_DEVICE_CONTEXT(nullptr);
  Free_CHANNEL_CONTEXT(nullptr);
  CODEC_CONTEXT* next = Alloc_CODEC_CONTEXT();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->header.id, 1u);
  Free_CODEC_CONTEXT(next);
  Free_CODEC_CONTEXT(codec);
}

TEST(ContextRecordsTest, KindsCountTheirIdentifiersApart) {
  CODEC_CONTEXT* codec = Alloc_CODEC_CONTEXT();
  CHANNEL_CONTEXT* channel = Alloc_CHANNEL_CONTEXT(kChannelHostValue, nullptr, 0);
  ASSERT_NE(codec, nullptr);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(codec->header.id, 0u);
  EXPECT_EQ(channel->header.id, 0u);
  // Both records hold identifier 0. With a pool shared between kinds, this release would let the
  // second codec get 0 while the first still has it.
  Free_CHANNEL_CONTEXT(channel);
  CODEC_CONTEXT* second = Alloc_CODEC_CONTEXT();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->header.id, 1u);  // releasing channel 0 freed no codec identifier
  Free_CODEC_CONTEXT(second);
  Free_CODEC_CONTEXT(codec);
}

// Defined in a file compiled as C, so it needs C linkage here for the linker to find it under its
// plain name.
extern "C" int UseEveryContextFunctionFromC(void);

TEST(ContextRecordsTest, InterfaceIsUsableFromC) { EXPECT_EQ(UseEveryContextFunctionFromC(), 0); }

}  // namespace
