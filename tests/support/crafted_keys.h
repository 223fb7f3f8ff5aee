// File: crafted_keys.h
//
// Keys a hostile host would feed the GUID table: n distinct keys of 32 bytes
// that all share one hash under the unseeded text hash the table's indexes
// once used. That hash took the first 8-byte word of each 16 into one lane,
// the second into another, each as lane = (lane ^ word) * multiplier with
// the high half folded down; the lanes started from fixed values. Choosing
// each key's third word as the first lane's state after its first word, xor
// a constant, puts every key's first lane into one state, and the second
// lane sees only fixed words. RandomKeys gives as many keys of the same
// length, for comparison.
#ifndef COMMONDEF_TESTS_SUPPORT_CRAFTED_KEYS_H
#define COMMONDEF_TESTS_SUPPORT_CRAFTED_KEYS_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

constexpr size_t kCraftedKeyLength = 32;

inline std::vector<std::string> KeysCollidingUnderTheUnseededHash(size_t n) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const auto absorb = [](uint64_t lane, uint64_t word) {
    lane = (lane ^ word) * kMultiplier;
    return lane ^ (lane >> 32);
  };
  std::vector<std::string> keys;
  keys.reserve(n);
  std::string key = "[QS]" + std::string(kCraftedKeyLength - 4, 'x');
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(&key[4], &i, sizeof i);
    uint64_t first = 0;
    std::memcpy(&first, key.data(), sizeof first);
    const uint64_t third = absorb(kCraftedKeyLength * kMultiplier, first) ^ 0x5EED5EED5EED5EEDull;
    std::memcpy(&key[16], &third, sizeof third);
    keys.push_back(key);
  }
  return keys;
}

inline std::vector<std::string> RandomKeys(size_t n) {
  std::mt19937_64 random(n);
  std::vector<std::string> keys(n, "[QS]" + std::string(kCraftedKeyLength - 4, '\0'));
  for (std::string& key : keys) {
    for (size_t at = 4; at < key.size(); ++at) key[at] = static_cast<char>(random());
  }
  return keys;
}

#endif  // COMMONDEF_TESTS_SUPPORT_CRAFTED_KEYS_H
