#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace corvana;

TEST(CodePagePages, DoubleBytePagesKeepBytesThatStartNoCharacter) {
  // A Shift-JIS text cut in the middle of a character, and a byte no page defines: the bytes
  // stay as their code points around the decoded text.
  EXPECT_EQ(CodePageToUtf8("\x82\xA0"
                           "a\x82",
                           932),
            "\xE3\x81\x82"
            "a\xC2\x82");
  EXPECT_EQ(CodePageToUtf8("\xFF\x82\xA0", 932), "\xC3\xBF\xE3\x81\x82");
  EXPECT_EQ(CodePageToUtf8("\xA4\xA4\x80\xA4\xA4", 950), "\xE4\xB8\xAD\xC2\x80\xE4\xB8\xAD");
  EXPECT_EQ(CodePageToUtf8("", 949), "");
  // A long text crosses the converter's buffer.
  std::string bytes, expected;
  for (int i = 0; i < 3000; ++i) bytes += "\xC7\xD1", expected += "\xED\x95\x9C";
  EXPECT_EQ(CodePageToUtf8(bytes, 949), expected);
}

TEST(CodePagePages, CombiningMarksOfTheVietnamesePageEndTheText) {
  // Windows-1258 spells letters with combining marks; a mark at the very end still comes out.
  EXPECT_EQ(CodePageToUtf8("a\xD2", 1258), "\xE1\xBA\xA3");
  EXPECT_EQ(CodePageToUtf8("a", 1258), "a");
}

TEST(CodePagePages, UnknownPagesReadAsWindows1252AndThreadsDecodeAtOnce) {
  EXPECT_FALSE(CanDecodeCodePage(12345));
  EXPECT_EQ(CodePageToUtf8("\x80", 12345), "\xE2\x82\xAC");
  EXPECT_TRUE(IsSupportedCodePage(932));  // a double-byte page can be the ANSI page
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&ok, t] {
      for (int i = 0; i < 2000; ++i)
        ok[t] += CodePageToUtf8("\x93\xFA\x96\x7B", 932) == "\xE6\x97\xA5\xE6\x9C\xAC";
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 2000);
}
