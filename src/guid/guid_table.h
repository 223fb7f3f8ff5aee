// File: guid_table.h
//
// QsGuidManager, the translation table behind IQsGuidMgr. Internal to
// CommonDef: hosts reach the process-wide instance through
// QsGuidMgr::GetInstance; tests construct their own.
//
// The data is a TranslationTable (translation_table.h: the hash indexes, the
// texts and the miss set); this class adds the one mutex that guards it.
// Every operation holds the mutex from its first read to its last change,
// and copies its answer out of the table before letting go. The caller's
// text is hashed, and the answer's string made (answer_sizer.h), before the
// mutex is taken: neither reads the table.
#ifndef COMMONDEF_GUID_GUID_TABLE_H
#define COMMONDEF_GUID_GUID_TABLE_H

#include <string>

#include "CommonDefGuid.h"
#include "guid/answer_sizer.h"
#include "guid/translation_table.h"
#include "platform/thread_annotations.h"
#include "sync/thread_mutex.h"

namespace CommonDef::internal {

// Adds no virtual function to IQsGuidMgr's seven: its destructor is public
// for the tables that tests make and not virtual, since nothing destroys a
// table through IQsGuidMgr (whose destructor is protected).
class QsGuidManager final : public IQsGuidMgr {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
 public:
  QsGuidManager() = default;
  ~QsGuidManager() = default;
  QsGuidManager(const QsGuidManager&) = delete;
  QsGuidManager& operator=(const QsGuidManager&) = delete;

  std::string ReverseTranslate(const std::string& value) override EXCLUDES(mutex_);
  std::string Translate(const std::string& key) override EXCLUDES(mutex_);
  void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) override EXCLUDES(mutex_);
  void AddIdentity(const char* text) override EXCLUDES(mutex_);
  void ClearTable() override EXCLUDES(mutex_);
  void ClearMisses() override EXCLUDES(mutex_);
  bool HasResolvableMisses() override EXCLUDES(mutex_);

 private:
  ThreadLib::ThreadMutex mutex_;
  CommonDef::internal::TranslationTable table_ GUARDED_BY(mutex_);
  AnswerSizer translateAnswers_;
  AnswerSizer reverseAnswers_;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_GUID_GUID_TABLE_H
