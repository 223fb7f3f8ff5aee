#include "context/id_bitmap.h"

namespace CommonDef::internal {

IdBitmap::~IdBitmap() {
  for (Middle* middle : root_.children) {
    if (middle == nullptr) continue;
    for (Leaf* leaf : middle->children) delete leaf;
    delete middle;
  }
  delete spareLeaf_;
  delete spareMiddle_;
}

uint32_t IdBitmap::InsertFirstFreeBeyondLeaf(uint32_t from) {
  const uint32_t id = FirstFreeFrom(from);
  const Place place(id);
  LeafInTree found = FindLeaf(id);
  if (found.leaf == nullptr) found = AddLeaf(found.middle, place);
  SetIn(*found.middle, *found.leaf, place);
  return id;
}

uint32_t IdBitmap::FirstFreeFrom(uint32_t from) const noexcept {
  uint64_t found = FirstFreeIn(root_, from);
  if (found == Root::kSpan) found = FirstFreeIn(root_, 0);
  COMMONDEF_MUST(found != Root::kSpan, "IdBitmap: a search with every identifier in use");
  return static_cast<uint32_t>(found);
}

uint64_t IdBitmap::FirstFreeIn(const Leaf& leaf, uint64_t from) noexcept {
  return leaf.ids.FirstClearFrom(static_cast<std::size_t>(from));
}

template <typename Child>
uint64_t IdBitmap::FirstFreeIn(const Branch<Child>& branch, uint64_t from) noexcept {
  auto child = static_cast<std::size_t>(from / Child::kSpan);
  if (branch.children[child] == nullptr) return from;
  const uint64_t inChild = FirstFreeIn(*branch.children[child], from % Child::kSpan);
  if (inChild != Child::kSpan) return child * Child::kSpan + inChild;
  child = branch.fullChildren.FirstClearFrom(child + 1);
  if (child == Branch<Child>::kChildren) return Branch<Child>::kSpan;
  // Not full: an absent child is free from its start.
  const Child* const next = branch.children[child];
  return child * Child::kSpan + (next == nullptr ? 0 : FirstFreeIn(*next, 0));
}

IdBitmap::LeafInTree IdBitmap::AddLeaf(Middle* middle, const Place& place) {
  // Both nodes are had before anything changes.
  if (spareLeaf_ == nullptr) spareLeaf_ = new Leaf();
  if (middle == nullptr && spareMiddle_ == nullptr) spareMiddle_ = new Middle();
  if (middle == nullptr) {
    middle = TakeSpare(spareMiddle_);
    root_.children[place.inRoot] = middle;
  }
  Leaf* const leaf = TakeSpare(spareLeaf_);
  middle->children[place.inMiddle] = leaf;
  ++middle->count;
  return {middle, leaf};
}

void IdBitmap::RemoveLeaf(const Place& place) noexcept {
  Middle* const middle = MiddleOf(place);
  if (cursor_.leaf == middle->children[place.inMiddle]) cursorLeafNumber_ = kNoLeaf;
  COMMONDEF_MUST(middle->children[place.inMiddle]->count == 0, "IdBitmap: removal of a leaf in use");
  Recycle(middle->children[place.inMiddle], spareLeaf_);
  middle->children[place.inMiddle] = nullptr;
  if (--middle->count != 0) return;
  root_.children[place.inRoot] = nullptr;
  Recycle(middle, spareMiddle_);
}

template <typename Node>
Node* IdBitmap::TakeSpare(Node*& spare) noexcept {
  Node* const node = spare;
  spare = nullptr;
  return node;
}

template <typename Node>
void IdBitmap::Recycle(Node* node, Node*& spare) noexcept {
  if (spare == nullptr) {
    spare = node;
  } else {
    delete node;
  }
}

}  // namespace CommonDef::internal
