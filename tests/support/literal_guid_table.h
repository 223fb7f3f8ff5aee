// File: literal_guid_table.h
//
// LiteralGuidTable: the translation table written the plain way, step by
// step, with no index and no lock. ReverseTranslate walks the whole table in
// key order. Tests and fuzz targets run it side by side with QsGuidManager
// and compare every answer.
#ifndef COMMONDEF_TESTS_SUPPORT_LITERAL_GUID_TABLE_H
#define COMMONDEF_TESTS_SUPPORT_LITERAL_GUID_TABLE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "CommonDefContext.h"

class LiteralGuidTable {
 public:
  std::string ReverseTranslate(const std::string& value) const {
    for (const auto& [key, entryValue] : table_) {
      if (entryValue == value) return key;
    }
    return value;
  }

  std::string Translate(const std::string& key) {
    const auto entry = table_.find(key);
    if (entry != table_.end()) return entry->second;
    misses_.insert(key);
    return key;
  }

  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
    table_.clear();
    if (records == nullptr || *records == nullptr || count == nullptr || *count <= 0) return;
    for (int32_t i = 0; i < *count; ++i) {
      const CHANNEL_RECORD& record = (*records)[i];
      const std::string key = "[QS]" + BoundedText(record, CHANNEL_RECORD_KEY_OFFSET, sizeof(CHANNEL_RECORD));
      table_[key] = BoundedText(record, CHANNEL_RECORD_VALUE_OFFSET, CHANNEL_RECORD_KEY_OFFSET);
    }
  }

  void AddIdentity(const char* text) {
    if (text != nullptr) table_[text] = text;
  }

  void ClearTable() { table_.clear(); }
  void ClearMisses() { misses_.clear(); }

  bool HasResolvableMisses() const {
    for (const std::string& key : misses_) {
      if (table_.count(key) != 0) return true;
    }
    return false;
  }

  const std::map<std::string, std::string>& table() const { return table_; }

 private:
  // The bytes of record from begin up to its first NUL, or up to end when
  // there is none before it.
  static std::string BoundedText(const CHANNEL_RECORD& record, size_t begin, size_t end) {
    std::string text;
    for (size_t i = begin; i < end && record.bytes[i] != 0; ++i) text.push_back(static_cast<char>(record.bytes[i]));
    return text;
  }

  std::map<std::string, std::string> table_;
  std::set<std::string> misses_;
};

#endif  // COMMONDEF_TESTS_SUPPORT_LITERAL_GUID_TABLE_H
