// File: hash_index.h
//
// HashIndex: an open-addressing hash index from a 32-bit hash to entry
// numbers. It holds no keys: the owner keeps its entries (in an array,
// numbered from 0) and tells Find, through a predicate, whether an entry is
// the one sought. Each slot is 8 bytes, the hash and the entry number, so a
// search compares whole hashes in place and looks at an entry only when its
// hash is the one sought. Linear probing over a power-of-two array that is
// at most half full; removal moves later slots back, so there are no
// tombstones. Internal.
//
// Probing: the array stays at most half full, so every probe run ends at a
// free slot; hashes come from the keyed TextHash, so runs stay short even
// for texts chosen by a caller. Debug builds abort (must.h) on a call that
// breaks its "must" instead of probing for ever or out of the array.
//
// Memory: only Reserve allocates (std::bad_alloc leaves the index as it
// was, also when the array would exceed what the address space can hold);
// Insert must find the room reserved. Not thread-safe: the owner
// serialises every call; Find may run on several threads at once while no
// other call runs.
#ifndef COMMONDEF_HASHING_HASH_INDEX_H
#define COMMONDEF_HASHING_HASH_INDEX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/must.h"

namespace CommonDef::internal {

class HashIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // More entries than this are refused as memory running out (the array
  // alone would be 16 GiB).
  static constexpr size_t kMaxEntries = size_t{1} << 30;

  HashIndex() = default;
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;

  // The entry with this hash for which matches(entry) is true, or kNone.
  template <typename Matches>
  uint32_t Find(uint32_t hash, Matches matches) const {
    if (capacityMask_ == 0) return kNone;
    for (size_t at = hash & capacityMask_;; at = (at + 1) & capacityMask_) {
      const Slot& slot = slots_[at];
      if (slot.entryPlusOne == 0) return kNone;
      if (slot.hash == hash && matches(slot.entryPlusOne - 1)) return slot.entryPlusOne - 1;
    }
  }

  // Makes room for count entries in all.
  void Reserve(size_t count) {
    if (count > kMaxEntries) throw std::bad_alloc();
    size_t capacity = kMinimumCapacity;
    while (capacity < 2 * count) capacity *= 2;
    // A 32-bit address space cannot hold the array: out of memory, not the
    // vector's length_error.
    if (capacity > slots_.max_size()) throw std::bad_alloc();
    if (capacity > capacityMask_ + 1 || capacityMask_ == 0) Rehash(capacity);
  }

  // Adds entry under hash; no slot may hold entry yet.
  void Insert(uint32_t hash, uint32_t entry) noexcept {
    COMMONDEF_MUST(capacityMask_ != 0 && 2 * (size_ + 1) <= capacityMask_ + 1,
                   "HashIndex::Insert without reserved room");
    COMMONDEF_MUST(entry != kNone, "HashIndex::Insert of entry kNone");
    size_t at = hash & capacityMask_;
    while (slots_[at].entryPlusOne != 0) at = (at + 1) & capacityMask_;
    slots_[at] = Slot{hash, entry + 1};
    ++size_;
  }

  // Puts replacement in the place of entry, which must be held under hash.
  void Replace(uint32_t hash, uint32_t entry, uint32_t replacement) noexcept {
    COMMONDEF_MUST(replacement != kNone, "HashIndex::Replace by entry kNone");
    slots_[SlotOf(hash, entry)].entryPlusOne = replacement + 1;
  }

  // Removes entry, which must be held under hash.
  void Erase(uint32_t hash, uint32_t entry) noexcept {
    size_t hole = SlotOf(hash, entry);
    slots_[hole] = Slot{};
    for (size_t at = (hole + 1) & capacityMask_; slots_[at].entryPlusOne != 0; at = (at + 1) & capacityMask_) {
      // The slot at `at` may fill the hole when the hole lies on its probe
      // path, between its home slot and itself.
      const size_t home = slots_[at].hash & capacityMask_;
      if (((at - home) & capacityMask_) >= ((at - hole) & capacityMask_)) {
        slots_[hole] = slots_[at];
        slots_[at] = Slot{};
        hole = at;
      }
    }
    --size_;
  }

  // Forgets every entry and keeps the room.
  void Clear() noexcept {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
  }

  size_t size() const { return size_; }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t entryPlusOne = 0;  // 0: free
  };

  static constexpr size_t kMinimumCapacity = 8;

  // The slot of entry, which must be held under hash (Replace, Erase).
  size_t SlotOf(uint32_t hash, uint32_t entry) const noexcept {
    COMMONDEF_MUST(capacityMask_ != 0, "HashIndex::SlotOf in an index without an array");
    size_t at = hash & capacityMask_;
    while (slots_[at].entryPlusOne != entry + 1) {
      COMMONDEF_MUST(slots_[at].entryPlusOne != 0, "HashIndex::SlotOf of an entry not held under its hash");
      at = (at + 1) & capacityMask_;
    }
    return at;
  }

  void Rehash(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    capacityMask_ = static_cast<uint32_t>(capacity - 1);
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.entryPlusOne != 0) Insert(slot.hash, slot.entryPlusOne - 1);
    }
  }

  std::vector<Slot> slots_;
  // 32 bits suffice (at most 2^31 slots) and keep the index small: a plugin
  // object holds one per loaded library.
  uint32_t capacityMask_ = 0;  // capacity - 1; 0 while there is no array
  uint32_t size_ = 0;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_HASHING_HASH_INDEX_H
