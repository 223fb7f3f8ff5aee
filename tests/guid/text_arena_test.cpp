// TextArena: texts found again by offset and length; an append that does not
// fit stops a debug build instead of writing past the block.
#include "guid/text_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

using CommonDef::internal::TextArena;

TEST(TextArenaTest, TextsFindTheirBytesAgain) {
  TextArena arena(16);
  const uint32_t first = arena.Append("key");
  const uint32_t empty = arena.Append("");
  const uint32_t second = arena.Append("value");
  EXPECT_EQ(arena.Text(first, 3), "key");
  EXPECT_EQ(arena.Text(second, 5), "value");
  EXPECT_EQ(empty, 3u);
  EXPECT_EQ(arena.room(), 8u);
}

#ifndef NDEBUG
TEST(TextArenaMustTest, AppendPastTheBlockAbortsInDebugBuilds) {
  EXPECT_DEATH(
      {
        TextArena arena(4);
        arena.Append("abc");
        arena.Append("de");
      },
      "TextArena::Append past the end of its block");
}
#endif  // NDEBUG: the checks exist in debug builds only

}  // namespace
