// Runs QsGuidManager and LiteralGuidTable through the same seeded random
// sequences of all seven operations and compares every answer. The texts
// come from a tiny alphabet, so keys and values collide all the time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "channel_records.h"
#include "failure_context.h"
#include "guid/guid_table.h"
#include "literal_guid_table.h"

namespace {

using CommonDef::internal::QsGuidManager;

class RandomTexts {
 public:
  explicit RandomTexts(uint32_t seed) : random_(seed) {}

  // Up to two bytes of the alphabet; one in eight carries the key tag.
  std::string Text() {
    static const char kAlphabet[] = {'a', 'A', '[', '0', '\x80'};
    std::string text = Below(8) == 0 ? "[QS]" : "";
    for (uint32_t length = Below(3); length > 0; --length) text.push_back(kAlphabet[Below(sizeof kAlphabet)]);
    return text;
  }

  // A field text: mostly short, now and then filling the field with no NUL.
  std::string FieldText(size_t fieldBytes) {
    return Below(10) == 0 ? std::string(fieldBytes, Below(2) == 0 ? 'a' : '\x80') : Text();
  }

  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

 private:
  std::mt19937 random_;
};

class Comparison {
 public:
  void Step(RandomTexts& random) {
    switch (random.Below(7)) {
      case 0: {
        const std::string value = random.Text();
        ASSERT_EQ(manager_.ReverseTranslate(value), literal_.ReverseTranslate(value)) << Show(value);
        break;
      }
      case 1: {
        const std::string key = random.Below(2) == 0 ? "[QS]" + random.Text() : random.Text();
        ASSERT_EQ(manager_.Translate(key), literal_.Translate(key)) << Show(key);
        break;
      }
      case 2: Load(random); break;
      case 3: {
        const std::string text = random.Text();
        const char* identity = random.Below(20) == 0 ? nullptr : text.c_str();
        manager_.AddIdentity(identity);
        literal_.AddIdentity(identity);
        break;
      }
      case 4:
        if (random.Below(3) == 0) {
          manager_.ClearTable();
          literal_.ClearTable();
        }
        break;
      case 5:
        if (random.Below(3) == 0) {
          manager_.ClearMisses();
          literal_.ClearMisses();
        }
        break;
      case 6: ASSERT_EQ(manager_.HasResolvableMisses(), literal_.HasResolvableMisses()); break;
    }
  }

  // Every value of the table, and a few absent ones, must reverse-translate
  // alike: this catches an index entry left behind by any change.
  void CheckEveryValue() {
    std::vector<std::string> values = {"", "a", "zz"};
    for (const auto& entry : literal_.table()) values.push_back(entry.second);
    for (const std::string& value : values) {
      ASSERT_EQ(manager_.ReverseTranslate(value), literal_.ReverseTranslate(value)) << Show(value);
    }
  }

 private:
  void Load(RandomTexts& random) {
    const size_t size = random.Below(6);
    ChannelRecords records(size);
    for (size_t i = 0; i < size; ++i)
      records.Set(i, random.FieldText(kValueFieldBytes), random.FieldText(kKeyFieldBytes));
    const CHANNEL_RECORD* first = records.data();
    const int32_t count = random.Below(8) == 0 ? -static_cast<int32_t>(random.Below(3)) : records.count();
    const uint32_t nullArgument = random.Below(20);
    const CHANNEL_RECORD* const* recordsArgument = nullArgument == 0 ? nullptr : &first;
    const int32_t* countArgument = nullArgument == 1 ? nullptr : &count;
    manager_.LoadChannelRecords(recordsArgument, countArgument);
    literal_.LoadChannelRecords(recordsArgument, countArgument);
  }

  static std::string Show(const std::string& text) {
    return "text of " + std::to_string(text.size()) + " bytes: " + ::testing::PrintToString(text);
  }

  QsGuidManager manager_;
  LiteralGuidTable literal_;
};

class QsGuidManagerDifferentialTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QsGuidManagerDifferentialTest, AnswersLikeTheLiteralTable) {
  RandomTexts random(GetParam());
  Comparison comparison;
  for (int step = 0; step < 4000; ++step) {
    const FailureContext context("step " + std::to_string(step));
    comparison.Step(random);
    if (step % 25 == 0 && !HasFatalFailure()) comparison.CheckEveryValue();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, QsGuidManagerDifferentialTest, ::testing::Range(1u, 17u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
