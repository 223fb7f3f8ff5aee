/*
 * Puts one mutex around a table that translates texts in both directions. A lookup prepares its
 * hash and answer string, searches and fills under the mutex, then remembers the answer's length
 * after letting go. A text with no match is answered with itself; Translate can also add it to the
 * miss set, which HasResolvableMisses and ClearMisses work on.
 */
#include "guid/guid_table.h"

#include <string_view>

#include "guid/channel_record_texts.h"
#include "hashing/text_hash.h"

namespace CommonDef::internal {

std::string QsGuidManager::ReverseTranslate(const std::string& value) {
  const HashedText hashed(value);
  std::string answer = reverseAnswers_.Room(value);
  {
    ThreadLib::MutexLock hold(mutex_);
    AnswerSizer::Fill(answer, table_.FirstKeyOf(hashed).value_or(value));
  }
  reverseAnswers_.Remember(answer);
  return answer;
}

std::string QsGuidManager::Translate(const std::string& key) {
  const HashedText hashed(key);
  std::string answer = translateAnswers_.Room(key);
  {
    ThreadLib::MutexLock hold(mutex_);
    const TranslationTable::KeyLookup found = table_.FindKey(hashed);
    AnswerSizer::Fill(answer, found.value.value_or(key));
    // After the copy: running out of memory on it leaves the miss set as it
    // was.
    if (!found.known) table_.AddMiss(hashed);
  }
  translateAnswers_.Remember(answer);
  return answer;
}

void QsGuidManager::LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) {
  // Null or empty input still reaches Load, as a span of no records.
  const ChannelRecordSpan span(records, count);
  ThreadLib::MutexLock hold(mutex_);
  table_.Load(span);
}

void QsGuidManager::AddIdentity(const char* text) {
  if (text == nullptr) return;
  const std::string_view identity(text);
  ThreadLib::MutexLock hold(mutex_);
  // The text is its own key and value, stored as given.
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
