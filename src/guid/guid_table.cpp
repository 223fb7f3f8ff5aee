#include "guid/guid_table.h"

#include <string_view>

#include "guid/channel_record_texts.h"
#include "hashing/text_hash.h"

namespace CommonDef::internal {

std::string QsGuidManager::ReverseTranslate(const std::string& value) {
  const HashedText hashed(value);
  ThreadLib::MutexLock hold(mutex_);
  const std::optional<std::string_view> key = table_.FirstKeyOf(hashed);
  return key ? std::string(*key) : value;
}

std::string QsGuidManager::Translate(const std::string& key) {
  const HashedText hashed(key);
  ThreadLib::MutexLock hold(mutex_);
  const TranslationTable::KeyLookup found = table_.FindKey(hashed);
  if (found.value) return std::string(*found.value);
  std::string answer(key);
  // After the copy: running out of memory on it leaves the miss set as it
  // was.
  if (!found.known) table_.AddMiss(hashed);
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
