// File: translation_table.h
//
// TranslationTable: the data of the GUID translation table, without a lock
// (QsGuidManager in guid_table.h puts one around it). Internal to CommonDef.
//
// Layout. Every key the table knows, translatable or only missed, is one
// Entry in entries_, and one key record in a TextArena: a KeyRecord header
// (its entry's number, where its value is), then the key text, then, as a
// load writes them, the value text. keyIndex_ finds key records by key, so a
// Translate reads one slot and one stretch of the arena; an identity stores
// its one text once. valueIndex_ holds one key record per distinct value of
// the translatable entries. The entries that carry the same value form a
// ring (previousOfValue, nextOfValue), and the one valueIndex_ holds is the
// ring's first key in byte order (unsigned, a prefix first:
// std::string_view's order) unless its record's hold says that the first key
// may have left the ring; then the next ReverseTranslate of that value walks
// the ring once and puts the first key back in place. Only the key records
// say which of them valueIndex_ holds (their hold), so that the lookup reads
// the answer where it reads the value. So
// ReverseTranslate of a value that one key carries is a hashed lookup; only
// the values that many keys share pay for a walk, once after each change
// that took their first key away.
//
// The miss set is the entries with missed set; missedKeys_ counts them and
// resolvableMisses_ those that are also translatable.
//
// Memory. Room is made before anything changes: a change that cannot get
// its memory throws std::bad_alloc and leaves the table as it was; a load
// keeps the records stored before the one that failed. Emptying the table
// or the miss set never allocates. Texts that are no longer needed are given
// back when the arena next runs out of room (only the live texts are copied
// into its successor); the entries and the indexes keep the room of the
// largest table so far, so that a reload of the same size allocates nothing.
// A table of 2^30 entries, or of texts beyond 4 GiB, counts as out of memory.
//
// Not thread-safe: the owner serialises every call.
#ifndef COMMONDEF_GUID_TRANSLATION_TABLE_H
#define COMMONDEF_GUID_TRANSLATION_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "guid/channel_record_texts.h"
#include "guid/text_arena.h"
#include "hashing/hash_index.h"
#include "hashing/text_hash.h"
#include "platform/lock_constants.h"
#include "platform/must.h"

namespace CommonDef::internal {

class TranslationTable {
 public:
  // What the table knows of a key. value stays valid until the next change.
  struct KeyLookup {
    bool known = false;                     // translatable or in the miss set
    std::optional<std::string_view> value;  // set when translatable
  };

  // The lookups take their text already hashed, so that an owner can hash
  // it before taking its lock. They are defined below: they are the table's
  // hottest paths, and inlined into their callers they answer in registers.
  KeyLookup FindKey(const HashedText& key) const;

  // Puts key, which FindKey found unknown, into the miss set.
  void AddMiss(const HashedText& key);

  // The key that orders first among those carrying value, or nullopt when
  // none does. Valid until the next change.
  std::optional<std::string_view> FirstKeyOf(const HashedText& value);

  // Makes key translate to value.
  void Store(std::string_view key, std::string_view value);

  // Empties the table, then stores each record's tagged key and its value.
  void Load(ChannelRecordSpan records);

  // Removes every translatable entry; the miss set stays.
  void ClearTable() noexcept;
  // Removes every key of the miss set; the translatable entries stay.
  void ClearMisses() noexcept;

  bool HasResolvableMisses() const { return resolvableMisses_ != 0; }

 private:
  // Whether valueIndex_ holds a key record, and if so whether its key is
  // known to be the first of its value's ring.
  enum class ValueIndexHold : uint32_t { kNotHeld, kFirstKey, kFirstKeyUnsure };

  // The start of a key record in the arena.
  struct KeyRecord {
    uint32_t entry;
    uint32_t keyLength;
    // kNoValue: not translatable (only in the miss set). The offset of the
    // key text: the value is the key's own text.
    uint32_t valueOffset;
    uint32_t valueLength;
    ValueIndexHold hold;
  };
  static constexpr uint32_t kNoValue = UINT32_MAX;
  static_assert(TextArena::kMaxBytes < kNoValue, "no text of the arena may sit at the offset kNoValue");

  struct Entry {
    uint32_t record = 0;  // arena offset of its KeyRecord
    uint32_t keyHash = 0;
    uint32_t valueHash = 0;
    uint32_t previousOfValue = 0;
    uint32_t nextOfValue = 0;
    bool missed = false;
  };

  KeyRecord RecordAt(uint32_t record) const { return arena_.Read<KeyRecord>(record); }
  static uint32_t KeyTextOffset(uint32_t record) { return record + static_cast<uint32_t>(sizeof(KeyRecord)); }
  std::string_view KeyText(uint32_t record, const KeyRecord& header) const {
    return arena_.Text(KeyTextOffset(record), header.keyLength);
  }
  // Empty without a value.
  std::string_view ValueText(const KeyRecord& header) const {
    return header.valueOffset == kNoValue ? std::string_view() : arena_.Text(header.valueOffset, header.valueLength);
  }
  std::string_view KeyOf(const Entry& entry) const { return KeyText(entry.record, RecordAt(entry.record)); }
  std::string_view ValueOf(const Entry& entry) const { return ValueText(RecordAt(entry.record)); }
  bool Translatable(const Entry& entry) const { return RecordAt(entry.record).valueOffset != kNoValue; }

  // A record that a lookup found, with the header it read to compare it.
  struct FoundRecord {
    uint32_t record;
    KeyRecord header;
  };
  std::optional<FoundRecord> FindRecord(const HashedText& key) const;
  // The header of a record whose texts are read next. The two lines after
  // the header's are requested at once: a record's texts mostly lie in
  // them, and where its value starts is known only once the header is in.
  KeyRecord RecordToCompare(uint32_t record) const {
    arena_.Prefetch(record + kCacheLineBytes);
    arena_.Prefetch(record + 2 * kCacheLineBytes);
    return RecordAt(record);
  }

  // Adds an entry for key, without a value; makes all the room that giving
  // it value afterwards needs when value is given.
  uint32_t AddEntry(std::string_view key, uint32_t hash, std::optional<std::string_view> value);
  // Gives a key without a value its value.
  void GiveValue(uint32_t entry, std::string_view value);
  void ReplaceValue(uint32_t entry, std::string_view value);
  // Writes the value of entry into room already made, and puts it in the
  // ring of its value.
  void SetValue(uint32_t entry, std::string_view value) noexcept;

  void JoinValueRing(uint32_t entry) noexcept;
  void LeaveValueRing(uint32_t entry) noexcept;
  // Walks the ring of held, the entry valueIndex_ holds, and makes the index
  // hold the ring's first key; returns it.
  uint32_t SettleFirstKey(uint32_t held) noexcept;
  ValueIndexHold HoldOf(const Entry& entry) const { return RecordAt(entry.record).hold; }
  void SetHold(uint32_t record, ValueIndexHold hold) noexcept;

  // Makes sure that `bytes` more bytes fit in the arena, copying the live
  // records into a larger one when they do not (the indexes are then filled
  // anew, within their room).
  void MakeRoom(size_t bytes);
  // Bytes of value that entry would add to the arena.
  size_t ValueBytes(const Entry& entry, std::string_view value) const;

  TextArena arena_;
  std::vector<Entry> entries_;
  HashIndex keyIndex_;
  HashIndex valueIndex_;
  size_t missedKeys_ = 0;
  size_t resolvableMisses_ = 0;
};

inline TranslationTable::KeyLookup TranslationTable::FindKey(const HashedText& key) const {
  KeyLookup lookup;
  const std::optional<FoundRecord> found = FindRecord(key);
  if (found) {
    lookup.known = true;
    if (found->header.valueOffset != kNoValue) lookup.value = ValueText(found->header);
  }
  return lookup;
}

inline std::optional<std::string_view> TranslationTable::FirstKeyOf(const HashedText& value) {
  KeyRecord header{};
  const uint32_t held = valueIndex_.Find(value.hash, [&](uint32_t record) {
    header = RecordToCompare(record);
    return ValueText(header) == value.text;
  });
  if (held == HashIndex::kNone) return std::nullopt;
  COMMONDEF_MUST(header.hold != ValueIndexHold::kNotHeld,
                 "TranslationTable: the value index holds a record that says it is not held");
  if (header.hold == ValueIndexHold::kFirstKeyUnsure) return KeyOf(entries_[SettleFirstKey(header.entry)]);
  return KeyText(held, header);
}

inline std::optional<TranslationTable::FoundRecord> TranslationTable::FindRecord(const HashedText& key) const {
  KeyRecord header{};
  const uint32_t record = keyIndex_.Find(key.hash, [&](uint32_t candidate) {
    header = RecordToCompare(candidate);
    return KeyText(candidate, header) == key.text;
  });
  if (record == HashIndex::kNone) return std::nullopt;
  return FoundRecord{record, header};
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_GUID_TRANSLATION_TABLE_H
