// File: text_hash.h
//
// TextHash: a 32-bit hash of a byte string for the library's own hash
// indexes (hash_index.h). Fast on short texts (names, GUID keys of tens of
// bytes), every byte counts, no seed: the indexes do not face texts chosen
// to collide, and a collision costs only a comparison more. Internal.
#ifndef COMMONDEF_HASHING_TEXT_HASH_H
#define COMMONDEF_HASHING_TEXT_HASH_H

#include <cstdint>
#include <cstring>
#include <string_view>

namespace CommonDef::internal {

namespace text_hash_detail {

constexpr uint64_t kMultiplier1 = 0x87C37B91114253D5ull;
constexpr uint64_t kMultiplier2 = 0x4CF5AD432745937Full;

inline uint64_t Rotate(uint64_t word, int bits) { return (word << bits) | (word >> (64 - bits)); }

inline uint64_t Load64(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint64_t Load32(const char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint64_t Absorb(uint64_t state, uint64_t word) {
  state ^= Rotate(word * kMultiplier1, 31) * kMultiplier2;
  return Rotate(state, 27) * 5 + 0x52DCE729;
}

}  // namespace text_hash_detail

inline uint32_t TextHash(std::string_view text) {
  using namespace text_hash_detail;
  const char* bytes = text.data();
  size_t left = text.size();
  uint64_t state = static_cast<uint64_t>(left) * kMultiplier2;
  for (; left >= 8; bytes += 8, left -= 8) state = Absorb(state, Load64(bytes));
  // The last 1 to 7 bytes as one word, read without a loop: two 4-byte
  // reads that may overlap, or three single bytes that may coincide. The
  // length, already in the state, tells the cases apart.
  if (left >= 4) {
    state = Absorb(state, Load32(bytes) | Load32(bytes + left - 4) << 32);
  } else if (left > 0) {
    const auto byte = [](char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)); };
    state = Absorb(state, byte(bytes[0]) | byte(bytes[left / 2]) << 8 | byte(bytes[left - 1]) << 16);
  }
  // Final mix, so that every input bit reaches the low bits the indexes use.
  state ^= state >> 33;
  state *= 0xFF51AFD7ED558CCDull;
  state ^= state >> 33;
  state *= 0xC4CEB9FE1A85EC53ull;
  state ^= state >> 33;
  return static_cast<uint32_t>(state);
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_HASHING_TEXT_HASH_H
