// TextHash against texts a caller chose to collide: keys that all shared one
// hash under the unseeded hash the indexes once used must spread like random
// keys, over whole hashes and over the home slots of an index.
#include "hashing/text_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crafted_keys.h"

namespace {

using CommonDef::internal::TextHash;

constexpr size_t kKeys = 40000;
// The smallest index array HashIndex gives kKeys entries.
constexpr uint32_t kHomeSlotMask = (1u << 17) - 1;

struct Spread {
  size_t distinctHashes;
  size_t mostKeysOnOneHomeSlot;
};

Spread SpreadOf(const std::vector<std::string>& keys) {
  std::set<uint32_t> hashes;
  std::map<uint32_t, size_t> homeSlots;
  size_t most = 0;
  for (const std::string& key : keys) {
    const uint32_t hash = TextHash(key);
    hashes.insert(hash);
    most = std::max(most, ++homeSlots[hash & kHomeSlotMask]);
  }
  return Spread{hashes.size(), most};
}

TEST(TextHashTest, KeysCraftedToCollideSpreadLikeRandomKeys) {
  const std::vector<std::string> crafted = KeysCollidingUnderTheUnseededHash(kKeys);
  ASSERT_EQ(std::set<std::string>(crafted.begin(), crafted.end()).size(), kKeys);
  for (const auto& [name, keys] : {std::pair{"crafted", crafted}, std::pair{"random", RandomKeys(kKeys)}}) {
    const Spread spread = SpreadOf(keys);
    // 40,000 random 32-bit values hold a repeated pair about once in five
    // sets, and fill no home slot of 2^17 with more than about 6 keys.
    EXPECT_GE(spread.distinctHashes, kKeys - 3) << name;
    EXPECT_LE(spread.mostKeysOnOneHomeSlot, 12u) << name;
  }
}

TEST(TextHashTest, EveryByteAndTheLengthCount) {
  const std::string base(40, 'k');
  std::set<uint32_t> hashes;
  for (size_t length = 0; length <= base.size(); ++length) hashes.insert(TextHash(base.substr(0, length)));
  EXPECT_EQ(hashes.size(), base.size() + 1) << "prefixes of one text";
  for (size_t at = 0; at < base.size(); ++at) {
    std::string changed = base;
    changed[at] = 'K';
    EXPECT_NE(TextHash(changed), TextHash(base)) << "byte " << at;
  }
  EXPECT_EQ(TextHash(std::string("same")), TextHash(std::string_view("same")));
}

}  // namespace
