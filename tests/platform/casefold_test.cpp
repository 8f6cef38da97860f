// The one case fold, and the code-page layer's International page: double-byte pages, typed
// text that a page cannot hold, the lead bytes that make a '\' or '|' part of a character.
#include "platform/casefold.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

using namespace corvana;

TEST(CaseFold, EveryScriptFoldsAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ПРИВЕТ мир", "привет МИР", true},        // Cyrillic
      {"ΚΑΛΗΜΈΡΑ", "καλημέρα", true},            // Greek with its accent
      {"ΣΟΦΟΣ", "σοφος", true},                  // capital sigma and its small form
      {"ŽLUŤOUČKÝ KŮŇ", "žluťoučký kůň", true},  // Czech
      {"ＲＥＰＯＲＴ", "ｒｅｐｏｒｔ", true},    // full-width Latin
      {"ԱՐԱՄ", "արամ", true},                    // Armenian
      {"STRASSE", "straße", true},               // ß folds to ss
      {"Иван", "Ivan", false},
      {"café", "cafe", false},         // accents are kept
      {"\xFF\xC3", "\xFF\xC3", true},  // bytes that are not UTF-8 stay themselves
      {"\xC3", "\xC3\xA0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTextFolded(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(FoldCase("ABC xyZ"), "abc xyz");
  EXPECT_EQ(FoldCase("A\xFFZ"), "a\xFFz");
  EXPECT_EQ(LowerCodePoint(U'Ж'), U'ж');
  EXPECT_EQ(UpperCodePoint(U'ё'), U'Ё');
}

TEST(CodePage, TheInternationalPageTakesDoubleBytePagesAndKeepsTypedText) {
  SetAnsiCodePage(932);
  EXPECT_EQ(AnsiCodePage(), 932);
  EXPECT_EQ(RecordTextToUtf8("\x8ER\x93"
                             "c"),
            "\xE5\xB1\xB1\xE7\x94\xB0");  // 山田
  std::string bytes = "old", unfit;
  EXPECT_TRUE(RecordTextFromUtf8("\xE5\xB1\xB1\xE7\x94\xB0 A", bytes));
  EXPECT_EQ(bytes,
            "\x8ER\x93"
            "c A");
  // é and the snowman are not in the Japanese page: refused, each named once, bytes untouched.
  bytes = "old";
  EXPECT_FALSE(RecordTextFromUtf8("caf\xC3\xA9 \xE2\x98\x83\xC3\xA9", bytes, &unfit));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(unfit, "\xC3\xA9\xE2\x98\x83");
  // 表 is 0x95 0x5C: its second byte is no '\'.
  EXPECT_TRUE(IsLeadByte(0x95, 932));
  EXPECT_FALSE(IsLeadByte(0xA0, 932));
  EXPECT_FALSE(IsLeadByte(0x95, 1252));

  SetAnsiCodePage(1250);
  EXPECT_TRUE(RecordTextFromUtf8("Ji\xC5\x99\xC3\xAD", bytes));
  EXPECT_EQ(bytes, "Ji\xF8\xED");
  SetAnsiCodePage(1252);
  unfit.clear();
  EXPECT_FALSE(RecordTextFromUtf8("Ji\xC5\x99\xC3\xAD", bytes, &unfit));  // ř is not Western
  EXPECT_EQ(unfit, "\xC5\x99");
  EXPECT_FALSE(RecordTextFromUtf8("\xC3", bytes, &unfit));  // not UTF-8 at all
  SetAnsiCodePage(99999);                                   // no such page: Western
  EXPECT_EQ(AnsiCodePage(), 1252);
  // Raw 8-bit text without a charset: UTF-8 when it is, else the International page.
  EXPECT_EQ(UndeclaredTextToUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(UndeclaredTextToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
}
