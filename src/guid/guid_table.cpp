#include "guid/guid_table.h"

#include <string_view>

#include "guid/channel_record_texts.h"

namespace CommonDef::internal {

std::string QsGuidManager::ReverseTranslate(const std::string& value) {
  ThreadLib::MutexLock hold(mutex_);
  const std::optional<std::string_view> key = table_.FirstKeyOf(value);
  return key ? std::string(*key) : value;
}

std::string QsGuidManager::Translate(const std::string& key) {
  ThreadLib::MutexLock hold(mutex_);
  const TranslationTable::KeyLookup found = table_.FindKey(key);
  if (found.value) return std::string(*found.value);
  std::string answer(key);
  // After the copy: running out of memory on it leaves the miss set as it
  // was.
  if (!found.known) table_.AddMiss(key, found);
  return answer;
}

void QsGuidManager::LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
  const ChannelRecordSpan span(records, count);
  ThreadLib::MutexLock hold(mutex_);
  table_.Load(span);
}

void QsGuidManager::AddIdentity(const char* text) {
  if (text == nullptr) return;
  const std::string_view identity(text);
  ThreadLib::MutexLock hold(mutex_);
  table_.Store(identity, identity);
}

void QsGuidManager::ClearTable() {
  ThreadLib::MutexLock hold(mutex_);
  table_.ClearTable();
}

void QsGuidManager::ClearMisses() {
  ThreadLib::MutexLock hold(mutex_);
  table_.ClearMisses();
}

bool QsGuidManager::HasResolvableMisses() {
  ThreadLib::MutexLock hold(mutex_);
  return table_.HasResolvableMisses();
}

}  // namespace CommonDef::internal
