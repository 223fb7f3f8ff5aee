#include "guid/translation_table.h"

#include <cstring>
#include <new>

#include "hashing/text_hash.h"

namespace CommonDef::internal {

namespace {

constexpr size_t kKeyFieldBytes = sizeof(CHANNEL_RECORD) - CHANNEL_RECORD_KEY_OFFSET;

}  // namespace

TranslationTable::KeyLookup TranslationTable::FindKey(std::string_view key) const {
  KeyLookup lookup{TextHash(key), false, std::nullopt};
  const uint32_t entry = FindEntry(key, lookup.hash);
  if (entry != HashIndex::kNone) {
    lookup.known = true;
    if (entries_[entry].translatable) lookup.value = ValueOf(entries_[entry]);
  }
  return lookup;
}

void TranslationTable::AddMiss(std::string_view key, const KeyLookup& lookup) {
  entries_[AddEntry(key, lookup.hash, std::nullopt)].missed = true;
  ++missedKeys_;
}

std::optional<std::string_view> TranslationTable::FirstKeyOf(std::string_view value) {
  uint32_t held =
      valueIndex_.Find(TextHash(value), [&](uint32_t entry) { return ValueOf(entries_[entry]) == value; });
  if (held == HashIndex::kNone) return std::nullopt;
  if (entries_[held].firstKeyStale) held = SettleFirstKey(held);
  return KeyOf(entries_[held]);
}

void TranslationTable::Store(std::string_view key, std::string_view value) {
  const uint32_t hash = TextHash(key);
  const uint32_t entry = FindEntry(key, hash);
  if (entry == HashIndex::kNone) {
    AddEntry(key, hash, value);
  } else if (entries_[entry].translatable) {
    ReplaceValue(entry, value);
  } else {
    GiveValue(entry, value);
  }
}

void TranslationTable::Load(ChannelRecordSpan records) {
  ClearTable();
  if (records.size() == 0) return;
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
  // The missed keys stay, without their values; their texts stay where they
  // are, the dropped ones wait for the arena's next renewal.
  uint32_t kept = 0;
  for (const Entry& entry : entries_) {
    if (!entry.missed) continue;
    Entry& missed = entries_[kept] = entry;
    missed.valueOffset = missed.keyOffset;
    missed.valueLength = 0;
    missed.translatable = false;
    missed.heldByValueIndex = false;
    keyIndex_.Insert(missed.keyHash, kept++);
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
    if (!entry.translatable) continue;
    entries_[kept] = entry;
    entries_[kept].missed = false;
    keyIndex_.Insert(entry.keyHash, kept);
    JoinValueRing(kept++);
  }
  entries_.erase(entries_.begin() + kept, entries_.end());
  missedKeys_ = 0;
  resolvableMisses_ = 0;
}

uint32_t TranslationTable::FindEntry(std::string_view key, uint32_t hash) const {
  return keyIndex_.Find(hash, [&](uint32_t entry) { return KeyOf(entries_[entry]) == key; });
}

uint32_t TranslationTable::AddEntry(std::string_view key, uint32_t hash, std::optional<std::string_view> value) {
  keyIndex_.Reserve(entries_.size() + 1);
  if (value) valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(key.size() + (value && *value != key ? value->size() : 0));
  entries_.emplace_back();
  // Nothing below allocates.
  const auto number = static_cast<uint32_t>(entries_.size() - 1);
  Entry& entry = entries_.back();
  entry.keyOffset = arena_.Append(key);
  entry.keyLength = static_cast<uint32_t>(key.size());
  entry.keyHash = hash;
  entry.valueOffset = entry.keyOffset;
  keyIndex_.Insert(hash, number);
  if (value) SetValue(number, *value);
  return number;
}

// Only the keys of the miss set have no value.
void TranslationTable::GiveValue(uint32_t entry, std::string_view value) {
  valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(ValueBytes(entries_[entry], value));
  SetValue(entry, value);
  ++resolvableMisses_;
}

void TranslationTable::ReplaceValue(uint32_t entry, std::string_view value) {
  if (ValueOf(entries_[entry]) == value) return;
  valueIndex_.Reserve(valueIndex_.size() + 1);
  MakeRoom(ValueBytes(entries_[entry], value));
  LeaveValueRing(entry);
  SetValue(entry, value);
}

void TranslationTable::SetValue(uint32_t number, std::string_view value) noexcept {
  Entry& entry = entries_[number];
  entry.valueOffset = value == KeyOf(entry) ? entry.keyOffset : arena_.Append(value);
  entry.valueLength = static_cast<uint32_t>(value.size());
  entry.valueHash = TextHash(value);
  entry.translatable = true;
  JoinValueRing(number);
}

void TranslationTable::JoinValueRing(uint32_t number) noexcept {
  Entry& entry = entries_[number];
  const std::string_view value = ValueOf(entry);
  const uint32_t held =
      valueIndex_.Find(entry.valueHash, [&](uint32_t other) { return ValueOf(entries_[other]) == value; });
  if (held == HashIndex::kNone) {
    valueIndex_.Insert(entry.valueHash, number);
    entry.previousOfValue = entry.nextOfValue = number;
    entry.heldByValueIndex = true;
    entry.firstKeyStale = false;
    return;
  }
  Entry& first = entries_[held];
  entry.previousOfValue = held;
  entry.nextOfValue = first.nextOfValue;
  entries_[first.nextOfValue].previousOfValue = number;
  first.nextOfValue = number;
  entry.heldByValueIndex = false;
  if (!first.firstKeyStale && KeyOf(entry) < KeyOf(first)) {
    valueIndex_.Replace(entry.valueHash, held, number);
    first.heldByValueIndex = false;
    entry.heldByValueIndex = true;
    entry.firstKeyStale = false;
  }
}

void TranslationTable::LeaveValueRing(uint32_t number) noexcept {
  Entry& entry = entries_[number];
  if (entry.nextOfValue == number) {
    valueIndex_.Erase(entry.valueHash, number);
  } else {
    entries_[entry.previousOfValue].nextOfValue = entry.nextOfValue;
    entries_[entry.nextOfValue].previousOfValue = entry.previousOfValue;
    if (entry.heldByValueIndex) {
      // The index holds the next entry of the ring until a ReverseTranslate
      // looks for the ring's new first key.
      Entry& heir = entries_[entry.nextOfValue];
      valueIndex_.Replace(entry.valueHash, number, entry.nextOfValue);
      heir.heldByValueIndex = true;
      heir.firstKeyStale = heir.nextOfValue != entry.nextOfValue;
    }
  }
  entry.heldByValueIndex = false;
}

uint32_t TranslationTable::SettleFirstKey(uint32_t held) noexcept {
  uint32_t first = held;
  for (uint32_t other = entries_[held].nextOfValue; other != held; other = entries_[other].nextOfValue) {
    if (KeyOf(entries_[other]) < KeyOf(entries_[first])) first = other;
  }
  entries_[held].firstKeyStale = false;
  if (first != held) {
    valueIndex_.Replace(entries_[held].valueHash, held, first);
    entries_[held].heldByValueIndex = false;
    entries_[first].heldByValueIndex = true;
    entries_[first].firstKeyStale = false;
  }
  return first;
}

void TranslationTable::MakeRoom(size_t bytes) {
  if (arena_.room() >= bytes) return;
  uint64_t live = bytes;
  for (const Entry& entry : entries_) live += entry.keyLength + (entry.valueOffset == entry.keyOffset ? 0 : entry.valueLength);
  if (live > TextArena::kMaxBytes) throw std::bad_alloc();
  // Only the live texts move, in entry order.
  TextArena successor(static_cast<size_t>(live > TextArena::kMaxBytes / 2 ? TextArena::kMaxBytes : 2 * live));
  for (Entry& entry : entries_) {
    const bool valueIsKey = entry.valueOffset == entry.keyOffset;
    const std::string_view value = ValueOf(entry);
    entry.keyOffset = successor.Append(KeyOf(entry));
    entry.valueOffset = valueIsKey ? entry.keyOffset : successor.Append(value);
  }
  arena_.Swap(successor);
}

size_t TranslationTable::ValueBytes(const Entry& entry, std::string_view value) const {
  return value == KeyOf(entry) ? 0 : value.size();
}

}  // namespace CommonDef::internal
