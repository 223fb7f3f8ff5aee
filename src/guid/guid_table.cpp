#include "guid/guid_table.h"

#include <cstring>
#include <utility>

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
  if (first != valueIndex_.end() && (*first)->second.value == value) return (*first)->first;
  return value;
}

std::string QsGuidManager::Translate(const std::string& key) {
  ThreadLib::MutexLock hold(mutex_);
  const auto slot = keys_.find(key);
  const bool known = slot != keys_.end();
  if (known && slot->second.translatable) return slot->second.value;
  std::string answer(key);
  if (!known) {
    // After the copy: running out of memory on it leaves the miss set as
    // it was.
    keys_.try_emplace(key).first->second.missed = true;
    ++missedKeys_;
  }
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
    Store(key, FieldText(record->bytes + CHANNEL_RECORD_VALUE_OFFSET, kValueBytes));
  }
}

void QsGuidManager::AddIdentity(const char* text) {
  if (text == nullptr) return;
  const std::string identity(text);
  ThreadLib::MutexLock hold(mutex_);
  Store(identity, identity);
}

void QsGuidManager::ClearTable() {
  ThreadLib::MutexLock hold(mutex_);
  EmptyTable();
}

void QsGuidManager::ClearMisses() {
  ThreadLib::MutexLock hold(mutex_);
  if (missedKeys_ == 0) return;
  for (auto slot = keys_.begin(); slot != keys_.end();) {
    if (slot->second.translatable) {
      slot->second.missed = false;
      ++slot;
    } else {
      slot = keys_.erase(slot);
    }
  }
  missedKeys_ = 0;
  resolvableMisses_ = 0;
}

bool QsGuidManager::HasResolvableMisses() {
  ThreadLib::MutexLock hold(mutex_);
  return resolvableMisses_ != 0;
}

void QsGuidManager::Store(const std::string& key, std::string_view value) {
  const auto [slot, inserted] = keys_.try_emplace(key);
  if (inserted) {
    CompleteNewKey(slot, value);
  } else if (slot->second.translatable) {
    ReplaceValue(slot, value);
  } else {
    GiveValue(slot, value);
  }
}

void QsGuidManager::ReplaceValue(Keys::iterator key, std::string_view value) {
  if (key->second.value == value) return;
  // The key's place in the index depends on its value: take its node out,
  // change the value, put the node back. Re-inserting a node allocates
  // nothing, and a failed assignment leaves the value as it was.
  ValueIndex::node_type node = valueIndex_.extract(valueIndex_.find(&*key));
  try {
    key->second.value.assign(value);
  } catch (...) {
    valueIndex_.insert(std::move(node));
    throw;
  }
  valueIndex_.insert(std::move(node));
}

// A key that so far was only in the miss set.
void QsGuidManager::GiveValue(Keys::iterator key, std::string_view value) {
  Slot& slot = key->second;
  slot.value.assign(value);
  try {
    valueIndex_.insert(&*key);
  } catch (...) {
    slot.value = std::string();
    throw;
  }
  slot.translatable = true;
  ++resolvableMisses_;
}

void QsGuidManager::CompleteNewKey(Keys::iterator key, std::string_view value) {
  Slot& slot = key->second;
  try {
    slot.value.assign(value);
    valueIndex_.insert(&*key);
  } catch (...) {
    keys_.erase(key);
    throw;
  }
  slot.translatable = true;
}

void QsGuidManager::EmptyTable() {
  valueIndex_.clear();
  if (missedKeys_ == 0) {
    keys_.clear();
    return;
  }
  for (auto slot = keys_.begin(); slot != keys_.end();) {
    if (slot->second.missed) {
      slot->second.translatable = false;
      slot->second.value = std::string();
      ++slot;
    } else {
      slot = keys_.erase(slot);
    }
  }
  resolvableMisses_ = 0;
}
