// File: channel_record_texts.h
//
// How a load reads channel records: which records it reads at all, and the
// key and value text of each. Internal to CommonDef; the translation table
// and the GUID benchmark's peers read records through these alone.
#ifndef COMMONDEF_GUID_CHANNEL_RECORD_TEXTS_H
#define COMMONDEF_GUID_CHANNEL_RECORD_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CommonDefContext.h"

namespace CommonDef::internal {

// Put in front of every key text a load reads.
constexpr std::string_view kChannelKeyTag = "[QS]";

// The records a load reads: none when records, *records or count is null or
// *count is 0 or less, otherwise the *count records from *records on.
class ChannelRecordSpan {
 public:
  ChannelRecordSpan(const CHANNEL_RECORD* const* records, const int32_t* count)
      : first_(records != nullptr ? *records : nullptr),
        count_(first_ != nullptr && count != nullptr && *count > 0 ? static_cast<size_t>(*count) : 0) {}

  const CHANNEL_RECORD* begin() const { return first_; }
  const CHANNEL_RECORD* end() const { return first_ + count_; }
  size_t size() const { return count_; }

 private:
  const CHANNEL_RECORD* first_;
  size_t count_;
};

namespace channel_record_detail {

// The text that starts at field and ends at its first NUL, or after
// fieldBytes bytes when the field holds none.
inline std::string_view FieldText(const uint8_t* field, size_t fieldBytes) {
  const char* text = reinterpret_cast<const char*>(field);
  const void* nul = std::memchr(text, '\0', fieldBytes);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : fieldBytes;
  return std::string_view(text, length);
}

}  // namespace channel_record_detail

// The key text of record, without the tag; never past the end of the record.
inline std::string_view ChannelKeyText(const CHANNEL_RECORD& record) {
  return channel_record_detail::FieldText(record.bytes + CHANNEL_RECORD_KEY_OFFSET,
                                          sizeof(CHANNEL_RECORD) - CHANNEL_RECORD_KEY_OFFSET);
}

// The value text of record; never past the start of the key text.
inline std::string_view ChannelValueText(const CHANNEL_RECORD& record) {
  return channel_record_detail::FieldText(record.bytes + CHANNEL_RECORD_VALUE_OFFSET,
                                          CHANNEL_RECORD_KEY_OFFSET - CHANNEL_RECORD_VALUE_OFFSET);
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_GUID_CHANNEL_RECORD_TEXTS_H
