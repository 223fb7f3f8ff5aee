// File: guid_table.h
//
// QsGuidManager, the translation table behind IQsGuidMgr. Internal to
// CommonDef: hosts reach the process-wide instance through
// QsGuidMgr::GetInstance; tests construct their own.
//
// The translation table and the miss set share one hash map from key text to
// a Slot that says whether the key has an entry, and its value, and whether
// it is in the miss set. A key is in the map only while it is one or both.
// So Translate finds a key, missed before or not, with one hashed lookup.
// Key order (byte order: unsigned, shorter prefix first, std::string's own
// comparison) matters only to ReverseTranslate, and the index keeps it:
// - valueIndex_: a pointer to every key that has an entry, ordered by value
//   text and then key text, so that the first key carrying a value is found
//   in logarithmic time. It stores no text of its own; the map's nodes never
//   move, so its pointers stay valid across rehashing.
// - missedKeys_ and resolvableMisses_: how many keys are in the miss set, and
//   how many of those have an entry.
// Every change keeps all of them in step, also when memory runs out half-way.
// One mutex guards them all; every operation holds it from its first read to
// its last change.
#ifndef COMMONDEF_GUID_GUID_TABLE_H
#define COMMONDEF_GUID_GUID_TABLE_H

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "CommonDefGuid.h"
#include "platform/thread_annotations.h"
#include "platform/thread_mutex.h"

class QsGuidManager final : public IQsGuidMgr {
 public:
  QsGuidManager() = default;
  QsGuidManager(const QsGuidManager&) = delete;
  QsGuidManager& operator=(const QsGuidManager&) = delete;

  std::string ReverseTranslate(const std::string& value) override EXCLUDES(mutex_);
  std::string Translate(const std::string& key) override EXCLUDES(mutex_);
  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) override
      EXCLUDES(mutex_);
  void AddIdentity(const char* text) override EXCLUDES(mutex_);
  void ClearTable() override EXCLUDES(mutex_);
  void ClearMisses() override EXCLUDES(mutex_);
  bool HasResolvableMisses() override EXCLUDES(mutex_);

 private:
  struct Slot {
    std::string value;  // empty unless translatable
    bool translatable = false;
    bool missed = false;
  };
  using Keys = std::unordered_map<std::string, Slot>;
  using Key = Keys::value_type;

  struct ByValueThenKey {
    using is_transparent = void;
    bool operator()(const Key* a, const Key* b) const {
      const int byValue = a->second.value.compare(b->second.value);
      return byValue != 0 ? byValue < 0 : a->first < b->first;
    }
    bool operator()(const Key* key, std::string_view value) const { return key->second.value < value; }
    bool operator()(std::string_view value, const Key* key) const { return value < key->second.value; }
  };
  using ValueIndex = std::set<const Key*, ByValueThenKey>;

  // Makes key translate to value.
  void Store(const std::string& key, std::string_view value) REQUIRES(mutex_);
  void ReplaceValue(Keys::iterator key, std::string_view value) REQUIRES(mutex_);
  void GiveValue(Keys::iterator key, std::string_view value) REQUIRES(mutex_);
  // Gives a key just added to the map its value; takes it out again when
  // memory runs out.
  void CompleteNewKey(Keys::iterator key, std::string_view value) REQUIRES(mutex_);
  void EmptyTable() REQUIRES(mutex_);

  ThreadLib::ThreadMutex mutex_;
  Keys keys_ GUARDED_BY(mutex_);
  ValueIndex valueIndex_ GUARDED_BY(mutex_);
  size_t missedKeys_ GUARDED_BY(mutex_) = 0;
  size_t resolvableMisses_ GUARDED_BY(mutex_) = 0;
};

#endif  // COMMONDEF_GUID_GUID_TABLE_H
