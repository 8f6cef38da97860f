/*
 * Pins down the string, hexadecimal, DOS date and file helpers with literal expected values.
 * String positions count from 1, and 0 means no match, except for PosOrMax, which answers kPosMax
 * instead. The first tests are pure calls that share nothing. The last one works on real files in
 * a temporary directory named after the process id, so that parallel runs do not collide, and its
 * steps depend on their order: clear leftovers, build the tree, stamp and search it, then remove
 * it.
 */
#include "store/utilvarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/error.h"

using namespace corvana;

TEST(UtilVarn, PositionSearches) {
  EXPECT_EQ(LastPos(" ", "abc"), 0);
  EXPECT_EQ(LastPos(" ", "ab c "), 5);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
  // Overlapping matches count and the index starts at 0: "aa" lies in "aaaa" at 1, 2 and 3, so
  // index 1 gives 2 and index 3 is past the last match.
  EXPECT_EQ(NthPos("aa", "aaaa", 1), 2);
  EXPECT_EQ(NthPos("aa", "aaaa", 0), 1);
  EXPECT_EQ(NthPos("aa", "aaaa", 3), 0);
  EXPECT_EQ(PosOrMax("x", "abc"), kPosMax);
  EXPECT_EQ(PosOrMax("c", "abc"), 3);
  // The result is counted from the start of the whole string, not from the start position.
  EXPECT_EQ(PosFrom("b", "abab", 3), 4);
  EXPECT_EQ(PosFrom("b", "abab", -5), 2);
  EXPECT_EQ(PosFrom("", "abab", 1), 0);
  EXPECT_EQ(PosFrom("b", "abab", 9), 0);
  EXPECT_EQ(CharPosFrom('a', "abab", 2), 3);
  // The ")" at position 4 already counts as closed, which leaves only the outer pair open.
  EXPECT_EQ(ParenDepthAt(4, "((a)b)"), 1);
  EXPECT_EQ(ParenDepthAt(0, "((a)b)"), 0);
  EXPECT_TRUE(InsideParentheses(2, "(a)"));
  EXPECT_FALSE(InsideParentheses(3, "(a)"));
}

TEST(UtilVarn, SplitStringDropsEmptyParts) {
  std::vector<std::string> parts;
  SplitString("<a@b>  <c@d>", " ", parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], "<a@b>");
  EXPECT_EQ(parts[1], "<c@d>");
  // parts still holds two entries here, so this also checks that old contents are cleared.
  SplitString("", " ", parts);
  EXPECT_TRUE(parts.empty());
  SplitString("a::b::", "::", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

TEST(UtilVarn, HexToLongword) {
  EXPECT_EQ(HexToLongword("FFFFFFFF"), 4294967295u);
  EXPECT_EQ(HexToLongword("ffff"), 65535u);
  EXPECT_EQ(HexToLongword(""), 0u);
  try {
    HexToLongword("123456789");
    // Reached only when nothing was thrown.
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

TEST(UtilVarn, DosDateTime) {
  // 2004-03-15 13:45:58 (seconds field 29) -> 58.499 s
  uint32_t d = (24u << 25) | (3u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 29u;
  DateTimeParts p = DecodeDateTime(DosDateTimeToDateTime(d));
  EXPECT_EQ(p.year, 2004);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.hour, 13);
  EXPECT_EQ(p.minute, 45);
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.msec, 499);
  // The extra 499 ms must not push the seconds into the next two-second unit: 58.499 has to come
  // back as field 29.
  EXPECT_EQ(DateTimeToDosDateTime(DosDateTimeToDateTime(d)), d);
}

TEST(UtilVarn, FileDatesAndFindFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("utilvarn-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "sub" / "b.txt") << "bb";
  std::ofstream(dir / "c.eml") << "c";

  std::string file = (dir / "a.txt").string();
  TDateTime when = EncodeDateTime(2003, 7, 1, 10, 20, 31);
  ASSERT_EQ(SetFileDateTime(file, when), 0);
  TDateTime back = 0;
  ASSERT_EQ(GetFileDateTime(file, back), 0);
  // DOS times count in two-second units: 31 s is stored as 15 units, which read back as 30 s plus
  // the 499 ms.
  EXPECT_NEAR(back, EncodeDateTime(2003, 7, 1, 10, 20, 30, 499), 1e-9);
  EXPECT_NE(GetFileDateTime((dir / "missing").string(), back), 0);

  TKRTSearchRecArray found;
  FindFiles(dir.string() + "/*.txt", false, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "a.txt");
  EXPECT_EQ(found[0].Size, 1);
  FindFiles(dir.string() + "/*", true, found);
  EXPECT_EQ(found.size(), 4u);  // a.txt, c.eml, sub, sub/b.txt
  FindFiles(dir.string() + "/*.none", true, found);
  EXPECT_TRUE(found.empty());
  fs::remove_all(dir);
}
