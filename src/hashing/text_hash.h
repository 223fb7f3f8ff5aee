// File: text_hash.h
//
// TextHash: a 32-bit keyed hash of a byte string for the library's own hash
// indexes (hash_index.h). Texts come from hosts and plugins, so the hash is
// one that a caller cannot aim at: every multiply takes a factor masked with
// a secret, and the secrets derive from 64 random bits drawn from the
// platform's random source by the first hash of the process (the same for
// every hash after it). Without them, texts that share a hash can only be
// guessed, so an index fed with crafted texts probes no further than one fed
// with random ones. Fast on short texts (names, GUID keys of tens of bytes):
// each 16 bytes cost one 64 x 64 -> 128-bit multiply, folded (the product's
// halves xored), and the last bytes are read without a loop. Internal.
#ifndef COMMONDEF_HASHING_TEXT_HASH_H
#define COMMONDEF_HASHING_TEXT_HASH_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/random_source.h"

namespace CommonDef::internal {

namespace text_hash_detail {

// 0 until the first hash (or, in CommonDef.dll, until the DLL is loaded:
// src/library_entry_win.cpp); afterwards never 0 and never changed.
inline std::atomic<uint64_t> processKey{0};

// Publishes one key for the whole process without a lock: threads that race
// to draw one all use the first that was stored. Taking no lock here lets a
// plugin's initialiser hash while another thread draws.
inline uint64_t DrawProcessKey() noexcept {
  uint64_t drawn = RandomSeed();
  if (drawn == 0) drawn = 1;
  uint64_t expected = 0;
  return processKey.compare_exchange_strong(expected, drawn, std::memory_order_relaxed) ? drawn : expected;
}

inline uint64_t ProcessKey() noexcept {
  const uint64_t key = processKey.load(std::memory_order_relaxed);
  return key != 0 ? key : DrawProcessKey();
}

constexpr uint64_t kSecretMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kFinalMask0 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kFinalMask1 = 0x165667B19E3779F9ull;

struct Product {
  uint64_t low;
  uint64_t high;
};

inline Product Multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return Product{static_cast<uint64_t>(product), static_cast<uint64_t>(product >> 64)};
#else
  // Four 32 x 32 -> 64-bit products (32-bit targets).
  const uint64_t aLow = a & 0xFFFFFFFFu;
  const uint64_t aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu;
  const uint64_t bHigh = b >> 32;
  const uint64_t low = aLow * bLow;
  const uint64_t middle1 = aHigh * bLow;
  const uint64_t middle2 = aLow * bHigh;
  const uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu)) >> 32;
  return Product{low + (middle1 << 32) + (middle2 << 32), aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32) + carry};
#endif
}

inline uint64_t FoldedMultiply(uint64_t a, uint64_t b) {
  const Product product = Multiply(a, b);
  return product.low ^ product.high;
}

inline uint64_t Load64(const unsigned char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint64_t Load32(const unsigned char* bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace text_hash_detail

inline uint32_t TextHash(std::string_view text) {
  using namespace text_hash_detail;
  // Two secrets: the state's start, and the mask of the words. A product
  // whose factor a caller could zero without knowing them would forget
  // everything before it.
  const uint64_t key = ProcessKey();
  const uint64_t mask = key * kSecretMultiplier;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  uint64_t state = key;
  uint64_t first = 0;
  uint64_t second = 0;
  if (length > 16) {
    size_t left = length;
    for (; left > 16; bytes += 16, left -= 16) state = FoldedMultiply(Load64(bytes) ^ mask, Load64(bytes + 8) ^ state);
    // The last 16 bytes, which may overlap the last ones absorbed.
    first = Load64(bytes + left - 16);
    second = Load64(bytes + left - 8);
  } else if (length >= 4) {
    // Two pairs of 4-byte reads that may overlap; the length tells the
    // cases apart.
    const size_t step = (length >> 3) << 2;
    first = Load32(bytes) << 32 | Load32(bytes + step);
    second = Load32(bytes + length - 4) << 32 | Load32(bytes + length - 4 - step);
  } else if (length > 0) {
    first = uint64_t{bytes[0]} << 16 | uint64_t{bytes[length >> 1]} << 8 | bytes[length - 1];
  }
  const Product product = Multiply(first ^ mask, second ^ state);
  const uint64_t hash = FoldedMultiply(product.low ^ kFinalMask0 ^ length, product.high ^ kFinalMask1);
  return static_cast<uint32_t>(hash >> 32) ^ static_cast<uint32_t>(hash);
}

// A text with its TextHash, for callers that hash before they lock. The
// text is viewed, not owned: it must outlive the HashedText.
struct HashedText {
  explicit HashedText(std::string_view viewed) : text(viewed), hash(TextHash(viewed)) {}
  std::string_view text;
  uint32_t hash;
};

}  // namespace CommonDef::internal

#endif  // COMMONDEF_HASHING_TEXT_HASH_H
