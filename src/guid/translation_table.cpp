#include "guid/translation_table.h"

#include <cstring>
#include <new>

#include "hashing/text_hash.h"

namespace CommonDef::internal {

namespace {

// The most bytes a key text can take when it starts at the key offset and ends within the record;
// Load sizes its stack buffer with it.
constexpr size_t kKeyFieldBytes = sizeof(CHANNEL_RECORD) - CHANNEL_RECORD_KEY_OFFSET;

}  // namespace

void TranslationTable::AddMiss(const HashedText& key) {
  // AddEntry may throw, so the count below rises only once the entry exists.
  entries_[AddEntry(key.text, key.hash, std::nullopt)].missed = true;
  ++missedKeys_;
}

void TranslationTable::Store(std::string_view key, std::string_view value) {
  const HashedText hashed(key);
  const std::optional<FoundRecord> found = FindRecord(hashed);
  if (!found) {
    AddEntry(key, hashed.hash, value);
    return;
  }
  if (found->header.valueOffset != kNoValue) {
    ReplaceValue(found->header.entry, value);
  } else {
    GiveValue(found->header.entry, value);
  }
}

void TranslationTable::Load(ChannelRecordSpan records) {
  ClearTable();
  if (records.size() == 0) return;
  // Missed keys outlive ClearTable, so entries_ may not be empty here: 3 of them and 100 records
  // reserve 103 keys but only 100 values.
  keyIndex_.Reserve(entries_.size() + records.size());
  valueIndex_.Reserve(records.size());
  char key[kChannelKeyTag.size() + kKeyFieldBytes];
  std::memcpy(key, kChannelKeyTag.data(), kChannelKeyTag.size());
  for (const CHANNEL_RECORD& record : records) {
    const std::string_view keyText = ChannelKeyText(record);
    std::memcpy(key + kChannelKeyTag.size(), keyText.data(), keyText.size());
    Store(std::string_view(key, kChannelKeyTag.size() + keyText.size()), ChannelValueText(record));
  }
}

void TranslationTable::ClearTable() noexcept {
  keyIndex_.Clear();
  valueIndex_.Clear();
  resolvableMisses_ = 0;
  if (missedKeys_ == 0) {
    entries_.clear();
    arena_.Clear();
    return;
  }
  // The missed keys stay, without their values; their records stay where
  // they are, the dropped ones wait for the arena's next renewal.
  uint32_t kept = 0;
  for (const Entry& entry : entries_) {
    if (!entry.missed) continue;
    Entry& missed = entries_[kept] = entry;
    KeyRecord header = RecordAt(missed.record);
    header.entry = kept++;
    header.valueOffset = kNoValue;
    header.valueLength = 0;
    header.hold = ValueIndexHold::kNotHeld;
    arena_.Write(missed.record, header);
    keyIndex_.Insert(missed.keyHash, missed.record);
  }
  entries_.erase(entries_.begin() + kept, entries_.end());
}

void TranslationTable::ClearMisses() noexcept {
  if (missedKeys_ == 0) return;
  // Entries are renumbered, so both indexes and the rings are built anew,
  // within the room they had.
  keyIndex_.Clear();
  valueIndex_.Clear();
  uint32_t kept = 0;
  for (const Entry& entry : entries_) {
    if (!Translatable(entry)) continue;
    Entry& translatable = entries_[kept] = entry;
    translatable.missed = false;
    KeyRecord header = RecordAt(translatable.record);
    // The header must carry the new number before the join: later entries with the same value
    // reach this one through it.
    header.entry = kept;
    arena_.Write(translatable.record, header);
    keyIndex_.Insert(translatable.keyHash, translatable.record);
    JoinValueRing(kept++);
  }
  entries_.erase(entries_.begin() + kept, entries_.end());
  missedKeys_ = 0;
  resolvableMisses_ = 0;
}

uint32_t TranslationTable::AddEntry(std::string_view key, uint32_t hash, std::optional<std::string_view> value) {
  keyIndex_.Reserve(entries_.size() + 1);
  if (value) valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(sizeof(KeyRecord) + key.size() + (value && *value != key ? value->size() : 0));
  entries_.emplace_back();
  // Nothing below allocates.
  const auto number = static_cast<uint32_t>(entries_.size() - 1);
  Entry& entry = entries_.back();
  entry.record = arena_.Append(
      TextArena::AsText(KeyRecord{number, static_cast<uint32_t>(key.size()), kNoValue, 0, ValueIndexHold::kNotHeld}));
  arena_.Append(key);
  entry.keyHash = hash;
  keyIndex_.Insert(hash, entry.record);
  if (value) SetValue(number, *value);
  return number;
}

// Only the keys of the miss set have no value.
void TranslationTable::GiveValue(uint32_t entry, std::string_view value) {
  valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(ValueBytes(entries_[entry], value));
  SetValue(entry, value);
  // Counted last, since making room may throw. The key was already missed, so gaining a value
  // makes it a resolvable miss.
  ++resolvableMisses_;
}

void TranslationTable::ReplaceValue(uint32_t entry, std::string_view value) {
  if (ValueOf(entries_[entry]) == value) return;
  valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(ValueBytes(entries_[entry], value));
  // Leaving finds the index slot by the old valueHash, which SetValue overwrites. Room is made
  // beforehand, so nothing can throw while the entry is in no ring.
  LeaveValueRing(entry);
  SetValue(entry, value);
}

void TranslationTable::SetValue(uint32_t number, std::string_view value) noexcept {
  Entry& entry = entries_[number];
  KeyRecord header = RecordAt(entry.record);
  // A value equal to the key points at the key's text and appends nothing. AddEntry and ValueBytes
  // reckon room by the same test, so the three must change together.
  header.valueOffset = value == KeyText(entry.record, header) ? KeyTextOffset(entry.record) : arena_.Append(value);
  header.valueLength = static_cast<uint32_t>(value.size());
  arena_.Write(entry.record, header);
  entry.valueHash = TextHash(value);
  JoinValueRing(number);
}

void TranslationTable::JoinValueRing(uint32_t number) noexcept {
  Entry& entry = entries_[number];
  const std::string_view value = ValueOf(entry);
  const uint32_t heldRecord =
      valueIndex_.Find(entry.valueHash, [&](uint32_t record) { return ValueText(RecordAt(record)) == value; });
  if (heldRecord == HashIndex::kNone) {
    valueIndex_.Insert(entry.valueHash, entry.record);
    entry.previousOfValue = entry.nextOfValue = number;
    SetHold(entry.record, ValueIndexHold::kFirstKey);
    return;
  }
  const KeyRecord heldHeader = RecordAt(heldRecord);
  Entry& held = entries_[heldHeader.entry];
  entry.previousOfValue = heldHeader.entry;
  entry.nextOfValue = held.nextOfValue;
  entries_[held.nextOfValue].previousOfValue = number;
  held.nextOfValue = number;
  if (heldHeader.hold == ValueIndexHold::kFirstKey && KeyOf(entry) < KeyText(heldRecord, heldHeader)) {
    valueIndex_.Replace(entry.valueHash, heldRecord, entry.record);
    SetHold(heldRecord, ValueIndexHold::kNotHeld);
    SetHold(entry.record, ValueIndexHold::kFirstKey);
  } else {
    SetHold(entry.record, ValueIndexHold::kNotHeld);
  }
}

void TranslationTable::LeaveValueRing(uint32_t number) noexcept {
  Entry& entry = entries_[number];
  if (entry.nextOfValue == number) {
    valueIndex_.Erase(entry.valueHash, entry.record);
  } else {
    entries_[entry.previousOfValue].nextOfValue = entry.nextOfValue;
    entries_[entry.nextOfValue].previousOfValue = entry.previousOfValue;
    if (HoldOf(entry) != ValueIndexHold::kNotHeld) {
      // The index holds the next entry of the ring until a ReverseTranslate
      // looks for the ring's new first key.
      const Entry& heir = entries_[entry.nextOfValue];
      valueIndex_.Replace(entry.valueHash, entry.record, heir.record);
      SetHold(heir.record,
              heir.nextOfValue == entry.nextOfValue ? ValueIndexHold::kFirstKey : ValueIndexHold::kFirstKeyUnsure);
    }
  }
  SetHold(entry.record, ValueIndexHold::kNotHeld);
}

uint32_t TranslationTable::SettleFirstKey(uint32_t held) noexcept {
  uint32_t first = held;
  for (uint32_t other = entries_[held].nextOfValue; other != held; other = entries_[other].nextOfValue) {
    if (KeyOf(entries_[other]) < KeyOf(entries_[first])) first = other;
  }
  if (first == held) {
    SetHold(entries_[held].record, ValueIndexHold::kFirstKey);
    return held;
  }
  valueIndex_.Replace(entries_[held].valueHash, entries_[held].record, entries_[first].record);
  SetHold(entries_[held].record, ValueIndexHold::kNotHeld);
  SetHold(entries_[first].record, ValueIndexHold::kFirstKey);
  return first;
}

void TranslationTable::SetHold(uint32_t record, ValueIndexHold hold) noexcept {
  KeyRecord header = RecordAt(record);
  header.hold = hold;
  arena_.Write(record, header);
}

void TranslationTable::MakeRoom(size_t bytes) {
  if (arena_.room() >= bytes) return;
  const auto ownValue = [](uint32_t record, const KeyRecord& header) {
    return header.valueOffset != kNoValue && header.valueOffset != KeyTextOffset(record);
  };
  uint64_t live = bytes;
  for (const Entry& entry : entries_) {
    const KeyRecord header = RecordAt(entry.record);
    live += sizeof(KeyRecord) + header.keyLength + (ownValue(entry.record, header) ? header.valueLength : 0);
  }
  if (live > TextArena::kMaxBytes) throw std::bad_alloc();
  // Only the live records move, in entry order, each value behind its key.
  TextArena successor(static_cast<size_t>(live > TextArena::kMaxBytes / 2 ? TextArena::kMaxBytes : 2 * live));
  for (Entry& entry : entries_) {
    KeyRecord header = RecordAt(entry.record);
    const uint32_t record = successor.Append(TextArena::AsText(header));
    successor.Append(KeyText(entry.record, header));
    if (ownValue(entry.record, header)) {
      header.valueOffset = successor.Append(ValueText(header));
    } else if (header.valueOffset != kNoValue) {
      header.valueOffset = KeyTextOffset(record);
    }
    successor.Write(record, header);
    entry.record = record;
  }
  arena_.Swap(successor);
  keyIndex_.Clear();
  valueIndex_.Clear();
  for (const Entry& entry : entries_) {
    keyIndex_.Insert(entry.keyHash, entry.record);
    if (HoldOf(entry) != ValueIndexHold::kNotHeld) valueIndex_.Insert(entry.valueHash, entry.record);
  }
}

size_t TranslationTable::ValueBytes(const Entry& entry, std::string_view value) const {
  return value == KeyOf(entry) ? 0 : value.size();
}

}  // namespace CommonDef::internal
