// File: answer_sizer.h
//
// AnswerSizer: makes the string a lookup of the translation table answers
// in, before the table's mutex is taken, for the lookup to fill under it.
// Allocating it inside the mutex would lengthen every hold; it would also
// come after the lookup's reads of the table, so that a lookup that misses
// the caches waits for them before the allocator's work can even start.
//
// The room made is that of the caller's text, which a miss answers with, or
// that of the previous answer when it was longer: the answers of one table
// tend to be alike (keys of one form, names of one form). The length
// remembered is rounded up to the allocator's 16-byte steps, so that
// answers of nearly the same length leave it alone, and stops at
// kMaxRememberedLength. An answer that does not fit grows as any string
// does. Internal to the translation table.
//
// Thread-safe: the length is only a hint, read and written without
// ordering, and written only when it changes, so that threads answering
// alike texts share its line without writing to it.
#ifndef COMMONDEF_GUID_ANSWER_SIZER_H
#define COMMONDEF_GUID_ANSWER_SIZER_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace CommonDef::internal {

class AnswerSizer {
 public:
  // A string at least as long as the room for the answer to a lookup of
  // text, for Fill: a copy of text unless a longer answer is remembered.
  // May throw std::bad_alloc.
  std::string Room(std::string_view text) const {
    const size_t remembered = previousLength_.load(std::memory_order_relaxed);
    // Fill overwrites the room, so its bytes may come from any block that
    // long: copying them is inline where filling calls out of line.
    return remembered > text.size() ? std::string(kBlank, remembered) : std::string(text);
  }

  // Makes answer, which Room made, hold text; allocates only when text is
  // longer than the room.
  static void Fill(std::string& answer, std::string_view text) {
    if (text.size() > answer.size()) {
      answer.assign(text);
      return;
    }
    std::memcpy(&answer[0], text.data(), text.size());
    answer.resize(text.size());
  }

  void Remember(const std::string& answer) {
    // With its terminating NUL, a string of length n | 15 fills a whole
    // number of 16-byte steps.
    const auto length = static_cast<uint32_t>(std::min<size_t>(answer.size(), kMaxRememberedLength) | 15);
    if (previousLength_.load(std::memory_order_relaxed) != length) {
      previousLength_.store(length, std::memory_order_relaxed);
    }
  }

 private:
  static constexpr size_t kMaxRememberedLength = 255;
  static constexpr char kBlank[kMaxRememberedLength] = {};
  std::atomic<uint32_t> previousLength_{0};
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_GUID_ANSWER_SIZER_H
