// File: channel_records.h
//
// ChannelRecords: an array of CHANNEL_RECORDs in a heap block of exactly its
// size, so that AddressSanitizer reports any read past the last record. Every
// byte that no text fills is 0.
#ifndef COMMONDEF_TESTS_SUPPORT_CHANNEL_RECORDS_H
#define COMMONDEF_TESTS_SUPPORT_CHANNEL_RECORDS_H

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "CommonDefContext.h"

constexpr size_t kValueFieldBytes = CHANNEL_RECORD_KEY_OFFSET - CHANNEL_RECORD_VALUE_OFFSET;
constexpr size_t kKeyFieldBytes = sizeof(CHANNEL_RECORD) - CHANNEL_RECORD_KEY_OFFSET;

class ChannelRecords {
 public:
  // One record per {value text, key text} pair. A text as long as its field
  // fills it with no NUL.
  ChannelRecords(std::initializer_list<std::pair<std::string_view, std::string_view>> texts)
      : ChannelRecords(texts.size()) {
    size_t i = 0;
    for (const auto& [value, key] : texts) Set(i++, value, key);
  }

  explicit ChannelRecords(size_t count) : count_(static_cast<int32_t>(count)), records_(new CHANNEL_RECORD[count]()) {}

  void Set(size_t index, std::string_view value, std::string_view key) {
    CopyField(records_[index].bytes + CHANNEL_RECORD_VALUE_OFFSET, value, kValueFieldBytes);
    CopyField(records_[index].bytes + CHANNEL_RECORD_KEY_OFFSET, key, kKeyFieldBytes);
  }

  // Loads the records into a QsGuidManager or any table with the same
  // LoadChannelRecords.
  template <typename Table>
  void LoadInto(Table& table) const {
    const CHANNEL_RECORD* first = records_.get();
    table.LoadChannelRecords(&first, &count_);
  }

  const CHANNEL_RECORD* data() const { return records_.get(); }
  int32_t count() const { return count_; }

 private:
  static void CopyField(uint8_t* field, std::string_view text, size_t fieldBytes) {
    std::memset(field, 0, fieldBytes);
    std::memcpy(field, text.data(), text.size() < fieldBytes ? text.size() : fieldBytes);
  }

  int32_t count_;
  std::unique_ptr<CHANNEL_RECORD[]> records_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_CHANNEL_RECORDS_H
