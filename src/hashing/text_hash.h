// File: text_hash.h
//
// TextHash: a 32-bit hash of a byte string for the library's own hash
// indexes (hash_index.h). Fast on short texts (names, GUID keys of tens of
// bytes): two independent lanes of 8 bytes each, one multiply per word, and
// the last bytes read as one or two words without a loop. Every byte
// counts; there is no seed: the indexes do not face texts chosen to collide,
// and a collision costs only a comparison more. Internal.
#ifndef COMMONDEF_HASHING_TEXT_HASH_H
#define COMMONDEF_HASHING_TEXT_HASH_H

#include <cstdint>
#include <cstring>
#include <string_view>

namespace CommonDef::internal {

namespace text_hash_detail {

constexpr uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4Full;

inline uint64_t Load64(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint64_t Load32(const char* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A bijection of the lane for each word: xor, multiply by an odd number,
// fold the high half down.
inline uint64_t Absorb(uint64_t lane, uint64_t word, uint64_t multiplier) {
  lane = (lane ^ word) * multiplier;
  return lane ^ (lane >> 32);
}

}  // namespace text_hash_detail

inline uint32_t TextHash(std::string_view text) {
  using namespace text_hash_detail;
  const char* bytes = text.data();
  size_t left = text.size();
  uint64_t first = static_cast<uint64_t>(left) * kMultiplier1;
  uint64_t second = kMultiplier2;
  for (; left > 16; bytes += 16, left -= 16) {
    first = Absorb(first, Load64(bytes), kMultiplier1);
    second = Absorb(second, Load64(bytes + 8), kMultiplier2);
  }
  // The last 1 to 16 bytes: two 8-byte or two 4-byte reads that may
  // overlap, or three single bytes that may coincide. The length, already
  // in the first lane, tells the cases apart.
  if (left > 8) {
    first = Absorb(first, Load64(bytes), kMultiplier1);
    second = Absorb(second, Load64(bytes + left - 8), kMultiplier2);
  } else if (left >= 4) {
    first = Absorb(first, Load32(bytes) | Load32(bytes + left - 4) << 32, kMultiplier1);
  } else if (left > 0) {
    const auto byte = [](char c) {
      return static_cast<uint64_t>(static_cast<unsigned char>(c));
    };
    first = Absorb(first, byte(bytes[0]) | byte(bytes[left / 2]) << 8 | byte(bytes[left - 1]) << 16, kMultiplier1);
  }
  // One multiply joins the lanes; folding its high half down brings every
  // input bit into the low bits the indexes use.
  const uint64_t state = (first ^ (second << 29 | second >> 35)) * kMultiplier2;
  return static_cast<uint32_t>(state >> 32) ^ static_cast<uint32_t>(state);
}

}  // namespace CommonDef::internal

#endif  // COMMONDEF_HASHING_TEXT_HASH_H
