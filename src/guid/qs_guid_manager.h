// File: qs_guid_manager.h
//
// QsGuidManager, the translation table behind IQsGuidMgr. Internal to
// CommonDef: hosts reach the process-wide instance through
// QsGuidMgr::GetInstance; tests construct their own.
//
// State, all guarded by one mutex that every operation holds from its first
// read to its last change:
// - table_: key text -> value text, in byte order (unsigned, shorter prefix
//   first: std::string's own comparison).
// - valueIndex_: one pointer to every entry of table_, ordered by value text
//   and then key text, so that the first entry carrying a value is found in
//   logarithmic time. It stores no text of its own; every change of table_
//   keeps it in step, also when memory runs out half-way.
// - misses_: the keys that Translate did not find, until ClearMisses.
#ifndef COMMONDEF_GUID_QS_GUID_MANAGER_H
#define COMMONDEF_GUID_QS_GUID_MANAGER_H

#include <map>
#include <set>
#include <string>
#include <string_view>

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
  using Table = std::map<std::string, std::string, std::less<>>;
  using Entry = Table::value_type;

  struct ByValueThenKey {
    using is_transparent = void;
    bool operator()(const Entry* a, const Entry* b) const {
      const int byValue = a->second.compare(b->second);
      return byValue != 0 ? byValue < 0 : a->first < b->first;
    }
    bool operator()(const Entry* entry, std::string_view value) const { return entry->second < value; }
    bool operator()(std::string_view value, const Entry* entry) const { return value < entry->second; }
  };
  using ValueIndex = std::set<const Entry*, ByValueThenKey>;

  // Makes key translate to value: a new entry, or a new value for the
  // existing one. hint is table_.lower_bound(key).
  void Store(Table::iterator hint, std::string_view key, std::string_view value) REQUIRES(mutex_);
  void ReplaceValue(Table::iterator entry, std::string_view value) REQUIRES(mutex_);
  void InsertEntry(Table::iterator hint, std::string_view key, std::string_view value) REQUIRES(mutex_);
  void EmptyTable() REQUIRES(mutex_);

  ThreadLib::ThreadMutex mutex_;
  Table table_ GUARDED_BY(mutex_);
  ValueIndex valueIndex_ GUARDED_BY(mutex_);
  std::set<std::string, std::less<>> misses_ GUARDED_BY(mutex_);
};

#endif  // COMMONDEF_GUID_QS_GUID_MANAGER_H
