#include "guid/qs_guid_manager.h"

#include <cstring>

namespace {

constexpr std::string_view kKeyTag = "[QS]";
constexpr size_t kValueBytes = CHANNEL_RECORD_KEY_OFFSET - CHANNEL_RECORD_VALUE_OFFSET;
constexpr size_t kKeyBytes = sizeof(CHANNEL_RECORD) - CHANNEL_RECORD_KEY_OFFSET;

// The text that starts at field and ends at its first NUL, or after
// fieldBytes bytes when the field holds none.
std::string_view FieldText(const uint8_t* field, size_t fieldBytes) {
  const char* text = reinterpret_cast<const char*>(field);
  const void* nul = std::memchr(text, '\0', fieldBytes);
  return std::string_view(text, nul ? static_cast<const char*>(nul) - text : fieldBytes);
}

}  // namespace

std::string QsGuidManager::ReverseTranslate(const std::string& value) {
  ThreadLib::MutexLock hold(mutex_);
  const auto first = valueIndex_.lower_bound(std::string_view(value));
  if (first != valueIndex_.end() && (*first)->second == value) return (*first)->first;
  return value;
}

std::string QsGuidManager::Translate(const std::string& key) {
  ThreadLib::MutexLock hold(mutex_);
  const auto entry = table_.find(key);
  if (entry != table_.end()) return entry->second;
  // The answer is copied before the key is remembered, so that running out
  // of memory on the copy leaves the miss set as it was.
  std::string answer(key);
  misses_.insert(key);
  return answer;
}

void QsGuidManager::LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
  ThreadLib::MutexLock hold(mutex_);
  EmptyTable();
  if (records == nullptr || count == nullptr || *count <= 0) return;
  std::string key;
  key.reserve(kKeyTag.size() + kKeyBytes);
  const CHANNEL_RECORD* record = *records;
  for (int32_t i = 0; i < *count; ++i, ++record) {
    key.assign(kKeyTag);
    key.append(FieldText(record->bytes + CHANNEL_RECORD_KEY_OFFSET, kKeyBytes));
    Store(table_.lower_bound(key), key, FieldText(record->bytes + CHANNEL_RECORD_VALUE_OFFSET, kValueBytes));
  }
}

void QsGuidManager::AddIdentity(const char* text) {
  if (text == nullptr) return;
  const std::string_view identity(text);
  ThreadLib::MutexLock hold(mutex_);
  Store(table_.lower_bound(identity), identity, identity);
}

void QsGuidManager::ClearTable() {
  ThreadLib::MutexLock hold(mutex_);
  EmptyTable();
}

void QsGuidManager::ClearMisses() {
  ThreadLib::MutexLock hold(mutex_);
  misses_.clear();
}

bool QsGuidManager::HasResolvableMisses() {
  ThreadLib::MutexLock hold(mutex_);
  for (const std::string& key : misses_) {
    if (table_.find(key) != table_.end()) return true;
  }
  return false;
}

void QsGuidManager::Store(Table::iterator hint, std::string_view key, std::string_view value) {
  if (hint != table_.end() && hint->first == key) {
    ReplaceValue(hint, value);
  } else {
    InsertEntry(hint, key, value);
  }
}

void QsGuidManager::ReplaceValue(Table::iterator entry, std::string_view value) {
  if (entry->second == value) return;
  // The entry's place in the index depends on its value: take its node out,
  // change the value, put the node back. Re-inserting a node allocates
  // nothing, and a failed assignment leaves the value as it was.
  ValueIndex::node_type node = valueIndex_.extract(valueIndex_.find(&*entry));
  try {
    entry->second.assign(value);
  } catch (...) {
    valueIndex_.insert(std::move(node));
    throw;
  }
  valueIndex_.insert(std::move(node));
}

void QsGuidManager::InsertEntry(Table::iterator hint, std::string_view key, std::string_view value) {
  const Table::iterator entry = table_.emplace_hint(hint, std::piecewise_construct, std::forward_as_tuple(key),
                                                    std::forward_as_tuple(value));
  try {
    valueIndex_.insert(&*entry);
  } catch (...) {
    table_.erase(entry);
    throw;
  }
}

void QsGuidManager::EmptyTable() {
  valueIndex_.clear();
  table_.clear();
}
