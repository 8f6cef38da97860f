/*
 * Pins down how the bytes of each character set decode, how message source and typed text convert,
 * how often tips and hints come up, and how contact names replace addresses in the To and From
 * columns. The ANSI code page is state shared by the whole process, so the tests that switch it to
 * 1251 set it back to 1252, the value the first test asserts. The contact tests work on a small
 * address book that their fixture builds afresh for each of them.
 */
#include "shell/display.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/codepage.h"

using namespace corvana;

TEST(International, MenuOrderAndEveryCharsetDecodesItsPage) {
  const auto& items = InternationalCharsets();
  ASSERT_EQ(items.size(), 19u);
  EXPECT_STREQ(items.front().Caption, "ANSI");
  EXPECT_STREQ(items[3].Caption, "MAC");
  EXPECT_EQ(items[3].Charset, 77);
  EXPECT_STREQ(items.back().Caption, "Operating System (OEM)");
  EXPECT_EQ(items.back().Charset, 255);
  // Strictly ascending numbers also rule out a character set listed twice.
  for (size_t i = 1; i < items.size(); ++i) EXPECT_LT(items[i - 1].Charset, items[i].Charset);

  // One sample per character set: its bytes and their text.
  struct TCase {
    int Charset;
    int CodePage;
    const char* Bytes;
    const char* Utf8;
  };
  // The rows stand in menu order because the loop below pairs them with the items by index; a new
  // menu item needs its row at the same position.
  const TCase cases[] = {
      {0, 1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {1, 1252, "\x93ok\x94", "\xE2\x80\x9Cok\xE2\x80\x9D"},
      {2, 1252, "\xA9", "\xC2\xA9"},
      {77, 10000, "\x8E\xA5", "\xC3\xA9\xE2\x80\xA2"},                                 // é•
      {128, 932, "\x82\xA0\x93\xFA\x96\x7B", "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC"},  // あ日本
      {129, 949, "\xC7\xD1", "\xED\x95\x9C"},                                          // 한
      {130, 1361, "\xD0\x65", "\xED\x95\x9C"},                                         // 한
      {134, 936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},                      // 中文
      {136, 950, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},                      // 中文
      {161, 1253, "\xE1\xE2", "\xCE\xB1\xCE\xB2"},                                     // αβ
      {162, 1254, "\xFD\xF0", "\xC4\xB1\xC4\x9F"},                                     // ığ
      {163, 1258, "\xD5\x61\xD2", "\xC6\xA0\xE1\xBA\xA3"},                             // Ơả
      {177, 1255, "\xF9\xEC", "\xD7\xA9\xD7\x9C"},                                     // של
      {178, 1256, "\xC7\xE1", "\xD8\xA7\xD9\x84"},                                     // ال
      {186, 1257, "\xE0", "\xC4\x85"},                                                 // ą
      {204, 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {222, 874, "\xA1\xD2", "\xE0\xB8\x81\xE0\xB8\xB2"},  // กา
      {238, 1250, "\xB9\x8A", "\xC4\x85\xC5\xA0"},         // ąŠ
      {255, 437, "\x82\xB0", "\xC3\xA9\xE2\x96\x91"},      // é░
  };
  // This has to stop the test: the loop runs to items.size() and would read past a shorter table.
  ASSERT_EQ(std::size(cases), items.size());
  ASSERT_EQ(AnsiCodePage(), 1252);
  for (size_t i = 0; i < items.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(items[i].Caption);
    EXPECT_EQ(items[i].Charset, c.Charset);
    EXPECT_EQ(CharsetCodePage(c.Charset), c.CodePage);
    EXPECT_TRUE(CanDecodeCodePage(c.CodePage));
    // The charset picks the page and the page decodes the bytes: 77 gives 10000, where 8E A5 reads
    // as é•.
    EXPECT_EQ(CodePageToUtf8(c.Bytes, CharsetCodePage(c.Charset)), c.Utf8);
  }
}

TEST(International, AnsiAndDefaultAreWesternWhateverThePageInUse) {
  // The character set chooses the ANSI page; it never reads the page back.
  SetAnsiCodePage(1251);
  EXPECT_EQ(CharsetCodePage(0), 1252);
  EXPECT_EQ(CharsetCodePage(1), 1252);
  // An unknown number falls back to 1252 although 1251 is the page in use at this point.
  EXPECT_EQ(CharsetCodePage(99), 1252);  // not a menu item
  EXPECT_EQ(CharsetCodePage(204), 1251);
  EXPECT_EQ(CharsetCodePage(2), 1252);
  // Later tests in the same process expect 1252 again.
  SetAnsiCodePage(1252);
}

// "View Mail Source" reads the charset the message declares, else the International page;
// typed text the page cannot hold is refused with the characters named.
TEST(International, MailSourceAndTypedText) {
  // The page in use is 1252 here, where F0 D2 C9 would read as ðÒÉ; getting При shows that the
  // declared koi8-r was used.
  EXPECT_EQ(MessageSourceToUtf8("Subject: x\r\nContent-Type: text/plain; charset=\"koi8-r\"\r\n"
                                "\r\n\xF0\xD2\xC9"),
            "Subject: x\r\nContent-Type: text/plain; charset=\"koi8-r\"\r\n\r\n"
            "\xD0\x9F\xD1\x80\xD0\xB8");
  SetAnsiCodePage(1251);
  // No charset is declared, so the page set just above decodes CF F0 E8 as При.
  EXPECT_EQ(MessageSourceToUtf8("Subject: \xCF\xF0\xE8\r\n\r\nx"),
            "Subject: \xD0\x9F\xD1\x80\xD0\xB8\r\n\r\nx");
  std::string bytes, message;
  // Иван fits page 1251 with one byte for each letter.
  EXPECT_TRUE(TypedToRecordText("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", bytes, message));
  EXPECT_EQ(bytes, "\xC8\xE2\xE0\xED");
  SetAnsiCodePage(1252);
  bytes = "old";
  // Page 1252 holds í and á but not ř, and one such character is enough to refuse the whole text.
  // The preset "old" shows that a refusal leaves the output bytes as they were.
  EXPECT_FALSE(TypedToRecordText("Ji\xC5\x99\xC3\xAD Nov\xC3\xA1k \xC5\x99", bytes, message));
  EXPECT_EQ(bytes, "old");
  EXPECT_NE(message.find("cannot be kept"), std::string::npos);
  EXPECT_NE(message.find(": \xC5\x99\r\n"), std::string::npos) << message;  // ř, named once
}

TEST(Tips, TextsAndTheDragTipSaysWhatDraggingDoesHere) {
  const auto& tips = Tips();
  std::set<std::string> distinct(tips.begin(), tips.end());
  // A set drops duplicates, so equal sizes mean that no tip is repeated. The random tip test
  // counts by text and relies on this.
  EXPECT_EQ(distinct.size(), tips.size());
  EXPECT_EQ(std::string(tips[0]), "You can open more than one folder at once with the Ctrl key");
  EXPECT_EQ(std::string(tips[4]),
            "Corvana can be run from the command line with a rich set of parameters");
  for (const char* tip : tips) {
    SCOPED_TRACE(tip);
    EXPECT_EQ(std::string(tip).find("moved to any Outlook Express folder"), std::string::npos);
  }
  EXPECT_NE(std::string(tips[1]).find(".eml"), std::string::npos);
  EXPECT_EQ(std::string(kDragHint).find("to Outlook Express"), std::string::npos);
  EXPECT_NE(std::string(kDragHint).find(".eml"), std::string::npos);
}

// The fixed seed makes the counts repeatable, so the tolerances below cannot fail by chance from
// one run to the next.
TEST(Tips, RandomTipIsUniformAndGridHintsFollowTheirChances) {
  std::mt19937 random(12345);
  std::map<std::string, int> tipCounts;
  const int n = 50000;
  for (int i = 0; i < n; ++i) ++tipCounts[RandomTip(random)];
  // The map has an entry only for tips that were drawn, so this demands that each tip turned up at
  // least once.
  ASSERT_EQ(tipCounts.size(), static_cast<size_t>(kTipCount));
  for (const auto& [tip, count] : tipCounts) {
    SCOPED_TRACE(tip);
    // Each count may differ from the even share by a tenth of it.
    EXPECT_NEAR(count, n / kTipCount, n / kTipCount / 10);
  }

  std::map<std::string, int> hints;
  for (int i = 0; i < n; ++i) ++hints[GridHint(random)];
  // The keys are the two hints and the empty string. The size is checked first because operator[]
  // below would insert a key that is absent.
  ASSERT_EQ(hints.size(), 3u);
  // 0.2 for the drag hint, 0.2 of the remaining 0.8 for Ctrl-A, the rest nothing.
  EXPECT_NEAR(hints[kDragHint] / double(n), 0.2, 0.01);
  // In 50000 draws that is about 10000 drag hints, 8000 select-all hints (0.2 × 0.8) and 32000
  // empty strings (0.8 × 0.8), each allowed to be off by 500.
  EXPECT_NEAR(hints[kSelectAllHint] / double(n), 0.16, 0.01);
  EXPECT_NEAR(hints[""] / double(n), 0.64, 0.01);
}

// John's contact goes by the name given with the address, while Mary's gets a name of its own, so
// "Aunt Mary" in a result proves that the contact's name is shown and not the one stored with the
// address.
class ContactNames : public ::testing::Test {
protected:
  void SetUp() override {
    Book.AddAddress("John Smith", "js@home.org", 0, 1);
    Book.AddAddress("Mary Jones", "mary@x.com", 0, 1);
    Book.FindByAddress("mary@x.com")->SetContactName("Aunt Mary");
  }
  // The text is changed in place, so this works on its own copy and returns it. The result of
  // ContactNamesText depends on the column alone: it is true for To and From even when no name was
  // replaced.
  std::string Text(TOutlookColumn column, std::string text) {
    EXPECT_EQ(ContactNamesText(Book, column, text), column == ocTo || column == ocFrom);
    return text;
  }
  TAddressBook Book;
};

TEST_F(ContactNames, ToResolvesEachRecipientAndKeepsTheUnknownOnes) {
  // Two recipients, one known: the contact's name for it, the raw text for the other.
  EXPECT_EQ(Text(ocTo, "js@home.org;  stranger@else.net "), "John Smith; stranger@else.net");
  // Parts are split at semicolons, trimmed, resolved one by one and joined again with "; ".
  EXPECT_EQ(Text(ocTo, " Unknown Person ;mary@x.com"), "Unknown Person; Aunt Mary");
  // By name when the part is no known address.
  EXPECT_EQ(Text(ocTo, "Mary Jones"), "Aunt Mary");
  // Addresses are looked up ignoring case.
  EXPECT_EQ(Text(ocTo, "MARY@X.COM"), "Aunt Mary");
  EXPECT_EQ(Text(ocTo, "nobody"), "nobody");
  EXPECT_EQ(Text(ocTo, ""), "");
}

TEST_F(ContactNames, FromIsOneNameAndOtherColumnsStayAsTheyAre) {
  EXPECT_EQ(Text(ocFrom, "  mary@x.com "), "Aunt Mary");
  // From is not split: the whole cell is looked up as one name, matches nothing and is only
  // trimmed, although both addresses are known.
  EXPECT_EQ(Text(ocFrom, " js@home.org; mary@x.com"), "js@home.org; mary@x.com");
  // Other columns keep even their outer blanks.
  EXPECT_EQ(Text(ocSubject, " mary@x.com "), " mary@x.com ");
  EXPECT_EQ(Text(ocAccount, "js@home.org"), "js@home.org");
}
