/*
 * Pins down the string helpers for searching, splitting and hex conversion at their edges.
 * Positions count from 1, and 0 means not found, except that PosOrMax gives kPosMax instead.
 */
#include "platform/strutil.h"

#include <gtest/gtest.h>

#include "platform/error.h"

using namespace corvana;

TEST(StrUtil, PositionSearches) {
  EXPECT_EQ(LastPos(" ", "abc"), 0);
  EXPECT_EQ(LastPos(" ", "ab c "), 5);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
  // The index counts from 0 and matches may overlap: "aa" occurs in "aaaa" at 1, 2 and 3, so index
  // 3 finds nothing.
  EXPECT_EQ(NthPos("aa", "aaaa", 1), 2);
  EXPECT_EQ(NthPos("aa", "aaaa", 0), 1);
  EXPECT_EQ(NthPos("aa", "aaaa", 3), 0);
  EXPECT_EQ(PosOrMax("x", "abc"), kPosMax);
  EXPECT_EQ(PosOrMax("c", "abc"), 3);
  EXPECT_EQ(PosFrom("b", "abab", 3), 4);
  // A start before the text searches from its first character.
  EXPECT_EQ(PosFrom("b", "abab", -5), 2);
  EXPECT_EQ(PosFrom("", "abab", 1), 0);
  EXPECT_EQ(PosFrom("b", "abab", 9), 0);
  EXPECT_EQ(CharPosFrom('a', "abab", 2), 3);
  // The bracket at position 4 is already counted as closed, which leaves the outer one: depth 1.
  EXPECT_EQ(ParenDepthAt(4, "((a)b)"), 1);
  EXPECT_EQ(ParenDepthAt(0, "((a)b)"), 0);
  EXPECT_TRUE(InsideParentheses(2, "(a)"));
  EXPECT_FALSE(InsideParentheses(3, "(a)"));
}

TEST(StrUtil, SplitStringDropsEmptyParts) {
  std::vector<std::string> parts;
  SplitString("<a@b>  <c@d>", " ", parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "<a@b>");
  EXPECT_EQ(parts[1], "<c@d>");
  // An old result is cleared, even when there is nothing to split.
  SplitString("", " ", parts);
  EXPECT_TRUE(parts.empty());
  SplitString("a::b::", "::", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

TEST(StrUtil, HexToLongword) {
  EXPECT_EQ(HexToLongword("FFFFFFFF"), 4294967295u);
  EXPECT_EQ(HexToLongword("ffff"), 65535u);
  EXPECT_EQ(HexToLongword(""), 0u);
  try {
    // Nine digits do not fit into 32 bits.
    HexToLongword("123456789");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "123456789 is too long to be converted into Longword !");
  }
  try {
    HexToLongword("12G");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "12G is not a valid hexadecimal digit !");
  }
}
