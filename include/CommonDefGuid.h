/** @file CommonDefGuid.h
 *
 * The process-wide GUID translation table (C++ only). QsGuidMgr::GetInstance
 * hands out the one table of the process as an IQsGuidMgr. The table maps key
 * texts to value texts: a load from channel records maps "[QS]" followed by
 * each record's key text to its value text, and AddIdentity maps a text to
 * itself. Every key that Translate does not find is remembered in the miss
 * set until ClearMisses, so that the host can ask whether one of them has
 * become translatable.
 *
 * Order. Texts compare byte by byte as unsigned values; when one text is a
 * prefix of the other, the shorter orders first. There is no case folding
 * and no locale: "[" (0x5B) orders after digits and capitals and before
 * lower-case letters, and a byte of 0x80 or above after every byte below it.
 *
 * Threads. Every operation of IQsGuidMgr may be called from any thread at any
 * time: one lock inside the table serialises them, and a whole load is one
 * step for every other thread. No operation calls back into the host.
 *
 * Memory. A failure to obtain memory reaches the caller as std::bad_alloc;
 * the lock is released first. The host and CommonDef must be built against the
 * same C++ standard library (std::string crosses the boundary).
 */
#ifndef COMMONDEF_GUID_H
#define COMMONDEF_GUID_H

#ifdef __cplusplus

#  include <stdint.h>

#  include <string>

#  include "CommonDefContext.h"
#  include "CommonDefExport.h"

/** The interface of the translation table. The host never creates or destroys
 * an object of it: it uses the one that QsGuidMgr::GetInstance returns, which
 * lives until CommonDef is unloaded. */
class IQsGuidMgr {
 public:
  /** Returns the key that translates to value, or value itself when no key
   * does. When several keys carry value, the one that orders first wins.
   * Neither the table nor the miss set changes. */
  virtual std::string ReverseTranslate(const std::string& value) = 0;

  /** Returns the value of key, or key itself when the table has no entry for
   * it; a key not found is added to the miss set (once). Finding a key never
   * takes it out of the miss set. When memory runs out the miss set is left
   * as it was. No key tag is added or stripped. */
  virtual std::string Translate(const std::string& key) = 0;

  /** Empties the table, then, when *count is greater than 0, adds one entry for
   * each of the *count records that start at *records: key "[QS]" followed by
   * the text at CHANNEL_RECORD_KEY_OFFSET, value the text at
   * CHANNEL_RECORD_VALUE_OFFSET. The tag is put in front even of a text that
   * already starts with it; a later record with the same key replaces the
   * value of an earlier one. Each text ends at its first NUL byte and never
   * goes past its field: the value text at most to the key text's offset (96
   * bytes), the key text at most to the end of the record (180 bytes). With
   * a count of 0 or less, *records is not read. A null records, *records or
   * count acts as a count of 0 (the table is still emptied). The miss set is
   * untouched.
   * The caller keeps ownership of the records. Should memory run out, the
   * entries made before stay in the table. */
  virtual void LoadChannelRecords(const CHANNEL_RECORD* const* records, const int32_t* count) = 0;

  /** Makes text translate to itself: adds the entry, or gives an existing
   * entry of that key the text as its new value. No key tag is added. Null
   * is a harmless no-op. The caller keeps ownership of text. */
  virtual void AddIdentity(const char* text) = 0;

  /** Removes every entry of the table; the miss set is untouched. */
  virtual void ClearTable() = 0;

  /** Removes every key of the miss set; the table is untouched. */
  virtual void ClearMisses() = 0;

  /** Returns true when some key of the miss set has an entry in the table by
   * now, false otherwise (also when the miss set is empty). Changes nothing. */
  virtual bool HasResolvableMisses() = 0;

 protected:
  /** Not for the host: the table is destroyed only when CommonDef is unloaded,
   * and the interface has no virtual destructor. */
  ~IQsGuidMgr() = default;
};

/** The accessor of the process-wide translation table. */
class COMMONDEF_API QsGuidMgr {
 public:
  /** Returns the process-wide table, never null, the same address on every
   * call. The first call creates it (safe even when two threads make the
   * first call at once); it is destroyed when CommonDef is unloaded, and the
   * pointer must not be used after that. std::bad_alloc when it cannot be
   * created; the next call tries again. */
  static IQsGuidMgr* GetInstance();

  /** Copies nothing and changes nothing; returns *this. */
  QsGuidMgr& operator=(const QsGuidMgr& other);
};

#endif /* __cplusplus */

#endif /* COMMONDEF_GUID_H */
