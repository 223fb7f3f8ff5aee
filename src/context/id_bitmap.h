// File: id_bitmap.h
//
// IdBitmap, a set of unsigned 32-bit identifiers with a search for the first
// identifier not in it at or after a given one, wrapping from 4294967295 to
// 0. ContextIdPool keeps its identifiers in use in one. Internal to
// CommonDef; never exported. Not synchronised: its owner serialises calls.
//
// Layout. One bit per identifier, in a tree of three levels: the root covers
// the whole range in 1024 middles of 2^22 identifiers, each middle covers
// its range in 1024 leaves of 4096 identifiers, and a leaf holds the 4096
// bits as 64 words. A middle or leaf without any identifier in the set is
// mostly not there (its pointer is null; see Memory). Each node also keeps
// a bit per child (per word, in a leaf) telling that the child is full, and
// over those 16 or 64 words one more word with a bit per word telling that
// it is all ones; so the search skips a full word, a full leaf or a full
// middle with one bit test, and every operation is a few word operations
// per level. The leaf found last is remembered, since the next operation
// nearly always needs the same one, so that it does not walk down from the
// root again. The common cases, a search that ends in the leaf where it
// starts and a removal that leaves its leaf in the tree, are inline here;
// the rest is in id_bitmap.cpp.
//
// Memory. A leaf takes 528 bytes for its 4096 identifiers (about one bit per
// identifier while they are dense), a middle about 8 KB (4 KB on 32-bit
// targets) for 2^22 of them, and the root is inside the set. At worst, with
// identifiers in use 4096 apart, that is about 540 bytes per identifier. The
// memory follows the identifiers in use, not their number of runs. An empty
// node is freed, except that one leaf and one middle are kept for the next
// insertion that needs one, and one empty leaf may stay in the tree, so that
// a set that keeps growing and shrinking over the same place does not
// allocate.
#ifndef COMMONDEF_CONTEXT_ID_BITMAP_H
#define COMMONDEF_CONTEXT_ID_BITMAP_H

#include <cstddef>
#include <cstdint>

#include "platform/must.h"

namespace CommonDef::internal {

class IdBitmap {
 public:
  IdBitmap() noexcept = default;
  ~IdBitmap();

  IdBitmap(const IdBitmap&) = delete;
  IdBitmap& operator=(const IdBitmap&) = delete;

  // Adds the first identifier at or after from, stepping upward and wrapping
  // from 4294967295 to 0, that is not in the set, and returns it. Some
  // identifier must be free. Throws std::bad_alloc, with the set unchanged,
  // when a node that the identifier needs cannot be had.
  uint32_t InsertFirstFreeFrom(uint32_t from);

  // Removes id; false, with nothing changed, when it is not in the set.
  bool Erase(uint32_t id) noexcept;

 private:
  // kWords * 64 bits, and a bit per word telling that the word is all ones.
  template <std::size_t kWords>
  class Bits {
   public:
    static constexpr std::size_t kBits = kWords * 64;

    bool Test(std::size_t bit) const noexcept { return (words_[bit / 64] >> (bit % 64) & 1u) != 0; }

    // Sets a clear bit; true when every bit is set now.
    bool Set(std::size_t bit) noexcept {
      uint64_t& word = words_[bit / 64];
      word |= uint64_t{1} << (bit % 64);
      if (word != ~uint64_t{0}) return false;
      fullWords_ |= uint64_t{1} << (bit / 64);
      return fullWords_ == kAllWords;
    }

    // Clears a set bit; true when every bit was set before.
    bool Clear(std::size_t bit) noexcept {
      const bool wasFull = fullWords_ == kAllWords;
      words_[bit / 64] &= ~(uint64_t{1} << (bit % 64));
      fullWords_ &= ~(uint64_t{1} << (bit / 64));
      return wasFull;
    }

    // The first clear bit at or after bit, or kBits when there is none.
    std::size_t FirstClearFrom(std::size_t bit) const noexcept {
      if (bit >= kBits) return kBits;
      std::size_t word = bit / 64;
      uint64_t clear = ~words_[word] & (~uint64_t{0} << (bit % 64));
      if (clear == 0) {
        // Shifted in two steps: word + 1 may be 64.
        const uint64_t notFullAfter = ~fullWords_ & kAllWords & (~uint64_t{0} << word << 1);
        if (notFullAfter == 0) return kBits;
        word = LowestSetBit(notFullAfter);
        clear = ~words_[word];
      }
      return word * 64 + LowestSetBit(clear);
    }

   private:
    static constexpr uint64_t kAllWords = kWords == 64 ? ~uint64_t{0} : (uint64_t{1} << kWords) - 1;

    static std::size_t LowestSetBit(uint64_t word) noexcept { return static_cast<std::size_t>(__builtin_ctzll(word)); }

    uint64_t words_[kWords] = {};
    uint64_t fullWords_ = 0;
  };

  struct Leaf {
    static constexpr uint64_t kSpan = 4096;

    Bits<kSpan / 64> ids;
    uint32_t count = 0;  // identifiers in the set
  };

  // 1024 children, a full bit for each (set when the child is present and
  // full), and, in a middle, the number of children present, so that the
  // removal of its last leaf frees it (the root is never freed).
  template <typename Child>
  struct Branch {
    static constexpr std::size_t kChildren = 1024;
    static constexpr uint64_t kSpan = kChildren * Child::kSpan;

    Child* children[kChildren] = {};
    Bits<kChildren / 64> fullChildren;
    uint32_t count = 0;
  };

  using Middle = Branch<Leaf>;
  using Root = Branch<Middle>;

  // Where an identifier's bit is: the index of its middle in the root, of
  // its leaf in the middle, of its bit in the leaf.
  struct Place {
    explicit Place(uint32_t id) noexcept
        : inRoot(id / Middle::kSpan), inMiddle(id % Middle::kSpan / Leaf::kSpan), inLeaf(id % Leaf::kSpan) {}

    std::size_t inRoot;
    std::size_t inMiddle;
    std::size_t inLeaf;
  };

  // The middle of place, or null.
  Middle* MiddleOf(const Place& place) const noexcept { return root_.children[place.inRoot]; }

  // A leaf and its middle as the tree has them: the leaf null when it is not
  // there, and the middle too when that is not there either.
  struct LeafInTree {
    Middle* middle;
    Leaf* leaf;
  };
  // The leaf of id's bit and its middle: the cursor when it is on that leaf,
  // else what the tree has, a leaf found there becoming the cursor.
  LeafInTree FindLeaf(uint32_t id) noexcept {
    const uint32_t leafNumber = id / Leaf::kSpan;
    if (leafNumber == cursorLeafNumber_) return cursor_;
    const Place place(id);
    Middle* const middle = MiddleOf(place);
    Leaf* const leaf = middle == nullptr ? nullptr : middle->children[place.inMiddle];
    if (leaf != nullptr) {
      cursor_ = {middle, leaf};
      cursorLeafNumber_ = leafNumber;
    }
    return {middle, leaf};
  }

  // InsertFirstFreeFrom when the search leaves the leaf of from, or that leaf
  // is not there.
  uint32_t InsertFirstFreeBeyondLeaf(uint32_t from);
  // The first identifier not in the set at or after from, wrapping.
  uint32_t FirstFreeFrom(uint32_t from) const noexcept;
  // The first identifier not in the set at or after from within a node's
  // range, relative to its start; the node's kSpan when there is none.
  static uint64_t FirstFreeIn(const Leaf& leaf, uint64_t from) noexcept;
  template <typename Child>
  static uint64_t FirstFreeIn(const Branch<Child>& branch, uint64_t from) noexcept;

  // Sets the bit of place, which is clear, in its leaf, and the full bits
  // above that this fills.
  void SetIn(Middle& middle, Leaf& leaf, const Place& place) noexcept {
    COMMONDEF_MUST(!leaf.ids.Test(place.inLeaf), "IdBitmap: insertion of an identifier in the set");
    if (leaf.count++ == 0 && &leaf == emptyLeaf_) emptyLeaf_ = nullptr;
    if (leaf.ids.Set(place.inLeaf) && middle.fullChildren.Set(place.inMiddle)) root_.fullChildren.Set(place.inRoot);
  }
  // Takes the leaf of place, which middle does not have, out of the spares,
  // with the middle too if middle is null; strong guarantee on
  // std::bad_alloc.
  LeafInTree AddLeaf(Middle* middle, const Place& place);
  // Leaves leaf, which has just been emptied and holds id's bit, in the
  // tree as emptyLeaf_, taking the one that was there out.
  void KeepEmptyLeaf(Leaf& leaf, uint32_t id) noexcept {
    if (emptyLeaf_ != nullptr) RemoveLeaf(Place(emptyLeafId_));
    emptyLeaf_ = &leaf;
    emptyLeafId_ = id;
  }
  // Takes the empty leaf of place out of its middle, and the middle out of
  // the root if that empties it.
  void RemoveLeaf(const Place& place) noexcept;

  // The spare node, which must be there, leaving none.
  template <typename Node>
  static Node* TakeSpare(Node*& spare) noexcept;
  // Keeps an emptied node as the spare if there is none yet, else frees it.
  template <typename Node>
  static void Recycle(Node* node, Node*& spare) noexcept;

  Root root_;
  // The leaf found last, and its number (identifier / 4096; kNoLeaf when
  // there is none): most operations come back to the leaf of the one
  // before, and need not walk down the tree again.
  static constexpr uint32_t kNoLeaf = UINT32_MAX;
  LeafInTree cursor_ = {};
  uint32_t cursorLeafNumber_ = kNoLeaf;
  // The leaf emptied last, left in the tree with no identifier in the set
  // (and an identifier of its range), so that a set that empties and refills
  // one leaf over and over does not take it out and put it back each time.
  Leaf* emptyLeaf_ = nullptr;
  uint32_t emptyLeafId_ = 0;
  Leaf* spareLeaf_ = nullptr;
  Middle* spareMiddle_ = nullptr;
};

inline uint32_t IdBitmap::InsertFirstFreeFrom(uint32_t from) {
  const LeafInTree found = FindLeaf(from);
  if (found.leaf == nullptr) return InsertFirstFreeBeyondLeaf(from);
  const std::size_t fromInLeaf = from % Leaf::kSpan;
  const std::size_t inLeaf = found.leaf->ids.FirstClearFrom(fromInLeaf);
  if (inLeaf == Leaf::kSpan) return InsertFirstFreeBeyondLeaf(from);
  const uint32_t id = from - static_cast<uint32_t>(fromInLeaf) + static_cast<uint32_t>(inLeaf);
  SetIn(*found.middle, *found.leaf, Place(id));
  return id;
}

inline bool IdBitmap::Erase(uint32_t id) noexcept {
  const Place place(id);
  const LeafInTree found = FindLeaf(id);
  if (found.leaf == nullptr || !found.leaf->ids.Test(place.inLeaf)) return false;
  if (found.leaf->ids.Clear(place.inLeaf) && found.middle->fullChildren.Clear(place.inMiddle)) {
    root_.fullChildren.Clear(place.inRoot);
  }
  if (--found.leaf->count == 0) KeepEmptyLeaf(*found.leaf, id);
  return true;
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_CONTEXT_ID_BITMAP_H
