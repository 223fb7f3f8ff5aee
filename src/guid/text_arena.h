// File: text_arena.h
//
// TextArena: one heap block that texts are appended to, each found again by
// its offset and length. Texts never move while the arena lives; an owner
// that wants the room of texts it no longer needs copies the live ones into
// a fresh arena. Internal to the translation table; not thread-safe.
#ifndef COMMONDEF_GUID_TEXT_ARENA_H
#define COMMONDEF_GUID_TEXT_ARENA_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/must.h"

namespace CommonDef::internal {

class TextArena {
 public:
  // Offsets are 32-bit, and UINT32_MAX is left to owners as the offset of
  // no text: an arena holds at most this many bytes, so that even an empty
  // text appended to a full arena gets an offset below it.
  static constexpr size_t kMaxBytes = UINT32_MAX - 1;

  TextArena() = default;
  // An empty arena with room for capacity bytes (at most kMaxBytes);
  // std::bad_alloc when there is no memory for it.
  explicit TextArena(size_t capacity) : bytes_(static_cast<char*>(::operator new(capacity))), capacity_(capacity) {}

  size_t room() const { return capacity_ - size_; }

  // Appends text, which must fit in room(); returns its offset.
  uint32_t Append(std::string_view text) noexcept {
    COMMONDEF_MUST(text.size() <= room(), "TextArena::Append past the end of its block");
    const auto offset = static_cast<uint32_t>(size_);
    if (!text.empty()) std::memcpy(bytes_.get() + size_, text.data(), text.size());
    size_ += text.size();
    return offset;
  }

  std::string_view Text(uint32_t offset, uint32_t length) const {
    return std::string_view(bytes_.get() + offset, length);
  }

  // Asks for the line holding offset to be loaded ahead of its use. Any
  // offset may be given, even one past the end: a prefetch never faults,
  // and the address is reckoned as a number, not as a pointer into the
  // block.
  void Prefetch(uint32_t offset) const {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes_.get()) + offset));
  }

  // A plain struct stored at offset (no alignment needed), for example with
  // Append(AsText(value)).
  template <typename Plain>
  Plain Read(uint32_t offset) const {
    Plain value{};
    std::memcpy(&value, bytes_.get() + offset, sizeof value);
    return value;
  }
  template <typename Plain>
  void Write(uint32_t offset, const Plain& value) noexcept {
    std::memcpy(bytes_.get() + offset, &value, sizeof value);
  }
  template <typename Plain>
  static std::string_view AsText(const Plain& value) {
    return std::string_view(reinterpret_cast<const char*>(&value), sizeof value);
  }

  // Forgets every text and keeps the room.
  void Clear() noexcept { size_ = 0; }

  void Swap(TextArena& other) noexcept {
    bytes_.swap(other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  // Plain operator new: the bytes need no construction.
  struct Release {
    void operator()(char* bytes) const { ::operator delete(bytes); }
  };
  std::unique_ptr<char, Release> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_GUID_TEXT_ARENA_H
