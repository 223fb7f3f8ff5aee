// Fuzz target: QsGuidManager against LiteralGuidTable. The input is a
// sequence of the seven operations; every answer of the manager is compared
// with the model's, and HasResolvableMisses after every operation.
//
// Texts are any bytes (NUL, 0x80 and above, empty), either fresh from the
// input or one seen before (a loaded key or value, a text given earlier), so
// that lookups hit as well as miss. Record arrays sit in a heap block of
// exactly their size; each text field may fill its field with no NUL, and the
// bytes after a NUL are noise that must not be read. AddressSanitizer reports
// any read outside the block.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommonDefContext.h"
#include "channel_records.h"
#include "fuzz_input.h"
#include "guid/guid_table.h"
#include "literal_guid_table.h"

namespace {

using CommonDef::internal::QsGuidManager;

class GuidFuzzer {
 public:
  explicit GuidFuzzer(FuzzInput& input) : input_(input) {}

  void Step() {
    switch (input_.Below(8)) {
      case 0: {
        const std::string value = Text();
        FUZZ_CHECK(manager_.ReverseTranslate(value) == model_.ReverseTranslate(value));
        break;
      }
      case 1:
      case 2: {
        const std::string key = Text();
        FUZZ_CHECK(manager_.Translate(key) == model_.Translate(key));
        break;
      }
      case 3: Load(); break;
      case 4: {
        const std::string text = Text();
        manager_.AddIdentity(text.c_str());  // ends at the first NUL
        model_.AddIdentity(text.c_str());
        Remember(text.c_str());
        break;
      }
      case 5:
        manager_.ClearTable();
        model_.ClearTable();
        break;
      case 6:
        manager_.ClearMisses();
        model_.ClearMisses();
        break;
      default: manager_.AddIdentity(nullptr); break;
    }
    FUZZ_CHECK(manager_.HasResolvableMisses() == model_.HasResolvableMisses());
  }

  // Every text seen, translated both ways once more.
  void CheckKnownTexts() {
    for (const std::string& text : known_) {
      FUZZ_CHECK(manager_.Translate(text) == model_.Translate(text));
      FUZZ_CHECK(manager_.ReverseTranslate(text) == model_.ReverseTranslate(text));
    }
    FUZZ_CHECK(manager_.HasResolvableMisses() == model_.HasResolvableMisses());
  }

 private:
  std::string Text() {
    const uint8_t choice = input_.Byte();
    if (choice < 96 && !known_.empty()) return known_[choice % known_.size()];
    if (choice < 128) return std::string();
    return input_.Bytes(input_.Below(24));
  }

  // Keeps the last 64 texts seen.
  void Remember(const std::string& text) {
    if (known_.size() < 64) {
      known_.push_back(text);
    } else {
      known_[remembered_ % known_.size()] = text;
    }
    ++remembered_;
  }

  // Writes a text into a field: a NUL after it when it is shorter than the
  // field, then noise up to the field's end.
  void FillField(uint8_t* field, size_t fieldBytes) {
    const uint8_t form = input_.Byte();
    std::string text = form < 64 ? Text() : input_.Bytes(input_.Below(32));
    if (form % 8 == 0) text = std::string(fieldBytes, static_cast<char>(form | 1));  // fills it, no NUL
    const size_t length = text.size() < fieldBytes ? text.size() : fieldBytes;
    std::memcpy(field, text.data(), length);
    if (length < fieldBytes) field[length] = 0;
    for (size_t i = length + 1; i < fieldBytes; ++i) field[i] = static_cast<uint8_t>(0xA5 ^ i);
  }

  void Load() {
    const uint8_t shape = input_.Byte();
    if (shape % 8 == 0) {
      // Loads that read no record: a count of 0 or less, or a null record
      // pointer or count address, which act as a count of 0.
      static const int32_t kCounts[] = {0, -1, INT32_MIN, 5};
      const int32_t count = kCounts[shape / 8 % 4];
      const CHANNEL_RECORD* none = nullptr;
      const bool readable = count <= 0 && shape / 32 % 2 == 0;
      const CHANNEL_RECORD* const* records = readable ? &none : nullptr;
      const int32_t* countAddress = readable || shape / 64 % 2 == 0 ? &count : nullptr;
      manager_.LoadChannelRecords(records, countAddress);
      model_.LoadChannelRecords(records, countAddress);
      return;
    }
    const size_t count = shape % 8;
    const std::unique_ptr<CHANNEL_RECORD[]> block(new CHANNEL_RECORD[count]);
    for (size_t i = 0; i < count; ++i) {
      FillField(block[i].bytes + CHANNEL_RECORD_VALUE_OFFSET, kValueFieldBytes);
      FillField(block[i].bytes + CHANNEL_RECORD_KEY_OFFSET, kKeyFieldBytes);
    }
    const CHANNEL_RECORD* records = block.get();
    const int32_t signedCount = static_cast<int32_t>(count);
    manager_.LoadChannelRecords(&records, &signedCount);
    model_.LoadChannelRecords(&records, &signedCount);
    for (const auto& [key, value] : model_.table()) {
      Remember(key);
      Remember(value);
    }
  }

  FuzzInput& input_;
  QsGuidManager manager_;
  LiteralGuidTable model_;
  std::vector<std::string> known_;
  size_t remembered_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  GuidFuzzer fuzzer(input);
  while (!input.Empty()) fuzzer.Step();
  fuzzer.CheckKnownTexts();
  return 0;
}
