/*
 * Pins down the exact answers of QsGuidManager, called from a single thread. A load turns records
 * into entries from a tagged key to a value; Translate looks up a key and ReverseTranslate a
 * value, and both give back the text they were asked about when nothing matches. Translate also
 * remembers the keys it missed, and HasResolvableMisses tells whether one of those has an entry by
 * now. The tests therefore look into the miss set indirectly: they miss a key, give it an entry
 * with AddIdentity or a load, then ask. The miss has to come before the entry, since a hit
 * remembers nothing.
 */
#include "guid/guid_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "channel_records.h"

namespace {

using CommonDef::internal::QsGuidManager;
using std::string_literals::operator""s;

// Each test gets a fresh manager with an empty table and an empty miss set.
class QsGuidManagerTest : public ::testing::Test {
 protected:
  QsGuidManager manager_;
};

TEST_F(QsGuidManagerTest, MissedKeyStaysRememberedUntilClearMisses) {
  EXPECT_EQ(manager_.Translate("abc"), "abc");
  // "abc" is remembered by now, but a missed key without an entry does not count as resolvable.
  EXPECT_FALSE(manager_.HasResolvableMisses());

  manager_.AddIdentity("abc");
  EXPECT_TRUE(manager_.HasResolvableMisses());
  EXPECT_EQ(manager_.Translate("abc"), "abc");
  EXPECT_TRUE(manager_.HasResolvableMisses()) << "a hit must not take the key out of the miss set";

  manager_.ClearTable();
  EXPECT_FALSE(manager_.HasResolvableMisses());
  manager_.AddIdentity("abc");
  EXPECT_TRUE(manager_.HasResolvableMisses()) << "ClearTable must leave the miss set";

  manager_.ClearMisses();
  EXPECT_FALSE(manager_.HasResolvableMisses());
  // "other" was never asked for, so its new entry resolves no miss.
  manager_.AddIdentity("other");
  EXPECT_EQ(manager_.ReverseTranslate("abc"), "abc") << "ClearMisses must leave the table";
  EXPECT_FALSE(manager_.HasResolvableMisses());
}

TEST_F(QsGuidManagerTest, LoadMapsTaggedKeyTextsToValueTexts) {
  ChannelRecords({{"channel-1", "{A1}"}, {"channel-2", "{B2}"}}).LoadInto(manager_);

  EXPECT_EQ(manager_.Translate("[QS]{A1}"), "channel-1");
  EXPECT_EQ(manager_.Translate("[QS]{B2}"), "channel-2");
  EXPECT_EQ(manager_.Translate("{A1}"), "{A1}") << "Translate adds no tag";
  EXPECT_EQ(manager_.ReverseTranslate("channel-2"), "[QS]{B2}");
  EXPECT_EQ(manager_.ReverseTranslate("channel-3"), "channel-3");
  EXPECT_FALSE(manager_.HasResolvableMisses()) << "the only miss, {A1}, has no entry";
}

TEST_F(QsGuidManagerTest, LoadTagsEmptyAndAlreadyTaggedKeyTexts) {
  ChannelRecords({{"bare", ""}, {"twice", "[QS]x"}}).LoadInto(manager_);

  // The tag goes before the key text whatever that text holds: "" becomes "[QS]", and "[QS]x"
  // becomes "[QS][QS]x". The single-tagged "[QS]x" below is therefore a miss.
  EXPECT_EQ(manager_.Translate("[QS]"), "bare");
  EXPECT_EQ(manager_.Translate("[QS][QS]x"), "twice");
  EXPECT_EQ(manager_.Translate("[QS]x"), "[QS]x");
}

TEST_F(QsGuidManagerTest, LaterRecordWithTheSameKeyReplacesTheValue) {
  ChannelRecords({{"first", "k"}, {"other", "j"}, {"second", "k"}}).LoadInto(manager_);

  EXPECT_EQ(manager_.Translate("[QS]k"), "second");
  EXPECT_EQ(manager_.ReverseTranslate("first"), "first") << "the replaced value must leave the index";
  EXPECT_EQ(manager_.ReverseTranslate("second"), "[QS]k");
}

TEST_F(QsGuidManagerTest, LoadEmptiesTheTableAndKeepsTheMissSet) {
  ChannelRecords({{"old", "gone"}}).LoadInto(manager_);
  manager_.AddIdentity("identity");
  // This miss comes before the load that brings in the same key, so the check after that load can
  // find it resolved.
  EXPECT_EQ(manager_.Translate("[QS]later"), "[QS]later");

  ChannelRecords({{"v", "later"}}).LoadInto(manager_);
  EXPECT_EQ(manager_.ReverseTranslate("old"), "old");
  // Besides showing that the old entry is gone, this miss puts "[QS]gone" into the miss set for
  // the last part of the test.
  EXPECT_EQ(manager_.Translate("[QS]gone"), "[QS]gone");
  EXPECT_TRUE(manager_.HasResolvableMisses()) << "a load that covers a missed key resolves it";
  EXPECT_EQ(manager_.Translate("[QS]later"), "v");
  EXPECT_EQ(manager_.Translate("identity"), "identity");

  // Now both "[QS]later" and "[QS]gone" are missed keys with an entry, one loaded and one an
  // identity. The next load must drop both kinds, or the final check would still find a resolvable
  // miss.
  manager_.AddIdentity("[QS]gone");
  ChannelRecords({{"w", "none"}}).LoadInto(manager_);
  EXPECT_FALSE(manager_.HasResolvableMisses()) << "neither missed key may survive the load";
}

// Both texts fill their fields with no NUL, and the record is the last one of
// its heap block: each text must stop at its field's end.
TEST_F(QsGuidManagerTest, UnterminatedTextsEndAtTheirFieldBounds) {
  const std::string value(kValueFieldBytes, 'v');
  const std::string key(kKeyFieldBytes, '\x80');
  ChannelRecords({{"short", "k"}, {value, key}}).LoadInto(manager_);

  // The tag takes no room from the key field: the full key text comes back behind four more bytes.
  EXPECT_EQ(manager_.Translate("[QS]" + key), value);
  EXPECT_EQ(manager_.ReverseTranslate(value), "[QS]" + key);
  EXPECT_EQ(manager_.Translate("[QS]k"), "short");
}

TEST_F(QsGuidManagerTest, TextsEndAtTheirFirstNul) {
  ChannelRecords records(1);
  // The s suffix makes strings that keep the bytes after the NUL. Plain literals would end at it,
  // and no junk would reach the records.
  records.Set(0, "val\0junk"s, "key\0junk"s);
  records.LoadInto(manager_);

  EXPECT_EQ(manager_.Translate("[QS]key"), "val");
}

// One way to call a load that has nothing to read. When passRecords or passCount is false, that
// argument is itself a null pointer, and count then goes unused if it is the count that is
// missing.
struct EmptyLoadCase {
  const char* name;
  bool passRecords;
  bool passCount;
  int32_t count;
};
// GoogleTest finds this by its name and shows the case's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const EmptyLoadCase& param, std::ostream* out) { *out << param.name; }

class QsGuidManagerEmptyLoadTest : public QsGuidManagerTest, public ::testing::WithParamInterface<EmptyLoadCase> {};

// Every case must empty the table, keep the miss set and never read the
// record pointer (it is null here, so a read would crash), also when the
// count says 3.
TEST_P(QsGuidManagerEmptyLoadTest, EmptiesTheTableKeepsMissesReadsNoRecord) {
  // Asked before the key is loaded, so that it enters the miss set; after the load it would be a
  // hit.
  EXPECT_EQ(manager_.Translate("[QS]k"), "[QS]k");
  ChannelRecords({{"v", "k"}}).LoadInto(manager_);
  manager_.AddIdentity("identity");
  ASSERT_TRUE(manager_.HasResolvableMisses());

  // With passRecords set, the load gets a valid pointer to this null pointer, which is a different
  // case from a null argument.
  const CHANNEL_RECORD* noRecords = nullptr;
  const EmptyLoadCase& param = GetParam();
  manager_.LoadChannelRecords(param.passRecords ? &noRecords : nullptr, param.passCount ? &param.count : nullptr);

  EXPECT_FALSE(manager_.HasResolvableMisses());
  EXPECT_EQ(manager_.ReverseTranslate("v"), "v");
  EXPECT_EQ(manager_.ReverseTranslate("identity"), "identity");
  // An empty table hides the miss set, so the missed key gets an entry again: the answer turns
  // true only if the key is still remembered.
  manager_.AddIdentity("[QS]k");
  EXPECT_TRUE(manager_.HasResolvableMisses()) << "the miss set must survive";
}

// The last three cases pair a count of 3, or no count, with missing records, so a positive count
// alone must not start the reading. INT32_MIN is the negative count that has no positive
// counterpart in its type.
INSTANTIATE_TEST_SUITE_P(Loads, QsGuidManagerEmptyLoadTest,
                         ::testing::Values(EmptyLoadCase{"CountZero", true, true, 0},
                                           EmptyLoadCase{"CountMinusOne", true, true, -1},
                                           EmptyLoadCase{"CountMinimum", true, true, INT32_MIN},
                                           EmptyLoadCase{"NullRecords", false, true, 3},
                                           EmptyLoadCase{"NullFirstRecordWithCount", true, true, 3},
                                           EmptyLoadCase{"NullCount", true, false, 3}),
                         [](const ::testing::TestParamInfo<EmptyLoadCase>& info) { return info.param.name; });

// Two key texts without their tag, where earlier must order before later. The tag is the same for
// both, so the order is decided by what follows it.
struct OrderCase {
  const char* name;
  std::string earlier;
  std::string later;
};
void PrintTo(const OrderCase& param, std::ostream* out) { *out << param.name; }

class QsGuidManagerOrderTest : public QsGuidManagerTest, public ::testing::WithParamInterface<OrderCase> {};

// Two keys share a value; the one that orders first must win whatever the
// order of the records.
TEST_P(QsGuidManagerOrderTest, ReverseTranslateAnswersTheKeyThatOrdersFirst) {
  const OrderCase& param = GetParam();
  ChannelRecords({{"shared", param.later}, {"shared", param.earlier}}).LoadInto(manager_);
  EXPECT_EQ(manager_.ReverseTranslate("shared"), "[QS]" + param.earlier);

  ChannelRecords({{"shared", param.earlier}, {"shared", param.later}}).LoadInto(manager_);
  EXPECT_EQ(manager_.ReverseTranslate("shared"), "[QS]" + param.earlier);
}

// The order is that of unsigned bytes, with a prefix before the longer text. As signed chars, 0x80
// would be -128 and come before 0x7F. "Z" (0x5A) comes before "[" (0x5B), but folded to lower case
// it would come after it, so that case rules out comparing without regard to case.
INSTANTIATE_TEST_SUITE_P(
    ByteOrder, QsGuidManagerOrderTest,
    ::testing::Values(OrderCase{"DigitBeforeBracket", "9", "["}, OrderCase{"CapitalBeforeBracket", "Z", "["},
                      OrderCase{"BracketBeforeLowerCase", "[", "a"}, OrderCase{"CapitalsBeforeLowerCase", "ABC", "abc"},
                      OrderCase{"PrefixFirst", "ab", "abc"}, OrderCase{"EmptyFirst", "", "\x01"},
                      OrderCase{"Byte7FBefore80", "\x7f", "\x80"}, OrderCase{"Byte80BeforeFF", "a\x80", "a\xff"},
                      OrderCase{"FirstDifferenceDecides", "b\xff", "c\x01"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST_F(QsGuidManagerTest, KeysThatDifferOnlyInCaseAreDifferentKeys) {
  ChannelRecords({{"upper", "ABC"}, {"lower", "abc"}}).LoadInto(manager_);

  EXPECT_EQ(manager_.Translate("[QS]ABC"), "upper");
  EXPECT_EQ(manager_.Translate("[QS]abc"), "lower");
  EXPECT_EQ(manager_.Translate("[QS]Abc"), "[QS]Abc");
}

TEST_F(QsGuidManagerTest, AddIdentityReplacesALoadedValueAndIgnoresNull) {
  ChannelRecords({{"v", "k"}, {"v", "m"}}).LoadInto(manager_);
  manager_.AddIdentity(nullptr);
  EXPECT_EQ(manager_.ReverseTranslate("v"), "[QS]k");

  // The identity changes the value of "[QS]k" from "v" to the key itself, so the index must drop
  // this key under "v" and add it under its new value.
  manager_.AddIdentity("[QS]k");
  EXPECT_EQ(manager_.Translate("[QS]k"), "[QS]k");
  EXPECT_EQ(manager_.ReverseTranslate("v"), "[QS]m") << "the next key carrying v must take over";
  EXPECT_EQ(manager_.ReverseTranslate("[QS]k"), "[QS]k");
  manager_.AddIdentity("[QS]m");
  EXPECT_EQ(manager_.ReverseTranslate("v"), "v");
}

TEST_F(QsGuidManagerTest, ReverseTranslateNeverTouchesTheMissSet) {
  EXPECT_EQ(manager_.ReverseTranslate("x"), "x");
  // If the reverse lookup had remembered "x", this entry would make it a resolvable miss.
  manager_.AddIdentity("x");
  EXPECT_FALSE(manager_.HasResolvableMisses());
}

TEST_F(QsGuidManagerTest, TextsWithEmbeddedNulAreWholeTexts) {
  // AddIdentity takes a C string, so the table holds just "a". The longer texts asked about below
  // would wrongly match it if they were cut at their NUL.
  manager_.AddIdentity("a");
  EXPECT_EQ(manager_.Translate("a\0b"s), "a\0b"s);
  EXPECT_EQ(manager_.ReverseTranslate("a\0"s), "a\0"s);
  // "a\0b" was missed and has no entry. Had it been remembered as "a", the identity would resolve
  // it.
  EXPECT_FALSE(manager_.HasResolvableMisses());
}

// An answer's string is made before the table is read, sized by the text
// asked about and by the previous answer. Whatever the lengths before it,
// each answer must come out whole: no byte cut off, none left over.
TEST_F(QsGuidManagerTest, AnswersComeOutWholeWhateverTheLengthsBefore) {
  const std::string longKey = "[QS]" + std::string(170, 'k');
  const std::string longValue(90, 'v');
  const std::string hugeIdentity(1000, 'i');
  ChannelRecords({{"s", std::string(170, 'k')}, {longValue, "a"}, {"", "e"}}).LoadInto(manager_);
  manager_.AddIdentity(hugeIdentity.c_str());

  struct Step {
    bool reverse;
    std::string text;
    std::string answer;
  };
  // Neighbouring steps differ widely in length: a 5-byte key gives 90 bytes, then a 174-byte key
  // gives 1, and an empty answer follows one of 1000 bytes.
  const Step steps[] = {
      {false, "[QS]a", longValue},
      {false, longKey, "s"},
      {false, hugeIdentity, hugeIdentity},
      {false, "[QS]e", ""},
      {false, "[QS]a", longValue},
      {false, "m", "m"},
      {true, "s", longKey},
      {true, longValue, "[QS]a"},
      {true, "", "[QS]e"},
      {true, hugeIdentity, hugeIdentity},
      {true, "s", longKey},
      {true, "unknown", "unknown"},
  };
  // The second pass repeats the steps with other lengths before them: its first step follows the
  // 7-byte "unknown" instead of no answer at all.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Step& step : steps) {
      const std::string answer = step.reverse ? manager_.ReverseTranslate(step.text) : manager_.Translate(step.text);
      EXPECT_EQ(answer, step.answer) << (step.reverse ? "ReverseTranslate of " : "Translate of ") << step.text.size()
                                     << " bytes, pass " << pass;
    }
  }
}

// On a 32-bit target the indexes for more than 2^26 records do not fit in
// the address space: the load throws std::bad_alloc, as for any memory
// failure, before it reads a record.
#if SIZE_MAX <= UINT32_MAX
TEST_F(QsGuidManagerTest, LoadBeyondTheAddressSpaceIsOutOfMemory) {
  const ChannelRecords records{{"value", "key"}};
  // There is a single record behind this pointer, so the counts below promise far more than could
  // be read.
  const CHANNEL_RECORD* first = records.data();
  // The first count is just past the limit. The others are powers of two whose byte sizes can
  // wrap: 2^30 items of 4 bytes make 2^32, which is 0 in 32 bits and would look like a small
  // request.
  for (const int32_t count : {(int32_t{1} << 26) + 1, int32_t{1} << 28, int32_t{1} << 30}) {
    EXPECT_THROW(manager_.LoadChannelRecords(&first, &count), std::bad_alloc) << count;
  }
  // The table was empty before the failed loads, and not even the one real record may have entered
  // it.
  EXPECT_EQ(manager_.Translate("[QS]key"), "[QS]key");
}
#endif  // a 64-bit address space holds it

}  // namespace
