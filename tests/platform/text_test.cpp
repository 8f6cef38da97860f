#include "platform/text.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using namespace std::string_literals;

TEST(TextCase, LowerAndUpperAsciiFoldOnlyAsciiLetters) {
  struct Row {
    std::string in, lower, upper;
  } rows[] = {
      {"", "", ""},
      {"MiXeD Case 09", "mixed case 09", "MIXED CASE 09"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z
      {"\xC4\xE4\x8A\x9A\x9F\xFF", "\xC4\xE4\x8A\x9A\x9F\xFF",
       "\xC4\xE4\x8A\x9A\x9F\xFF"},                                        // Windows-1252
      {"\xC3\x84z\xC3\xA4Z", "\xC3\x84z\xC3\xA4z", "\xC3\x84Z\xC3\xA4Z"},  // UTF-8
      {"A\0b"s, "a\0b"s, "A\0B"s},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LowerAscii(r.in), r.lower) << r.in;
    EXPECT_EQ(UpperAscii(r.in), r.upper) << r.in;
  }
}

// C0 to DE move up by 20 hex, so C9 becomes E9, but D7 in that range is no letter. 8A, 8C and 8E
// move up by 10 hex, and 9F goes to FF, so a single offset would not do.
TEST(TextCase, LowerAnsiFoldsTheWindows1252Capitals) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"AZaz@[", "azaz@["},
      {"\xC0\xC9\xD6\xDE", "\xE0\xE9\xF6\xFE"},
      {"\xD7\xDF\xF7", "\xD7\xDF\xF7"},  // the multiplication sign, sharp s and division sign stay
      {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},
      {"\x8B\x8D\x8F\x9A\xFF\xE0", "\x8B\x8D\x8F\x9A\xFF\xE0"},
  };
  for (const Row& r : rows) EXPECT_EQ(LowerAnsi(r.in), r.out) << r.in;
}

TEST(TextCase, SameTextAndCompareAscii) {
  struct Row {
    std::string a, b;
    // The result is exactly -1, 0 or 1 and not just a sign, which is why the swapped call below
    // can be compared with -r.order.
    int order;  // CompareTextAscii(a, b); SameTextAscii holds exactly when 0
  } rows[] = {
      {"", "", 0},
      {"", "a", -1},
      {"Folders.DBX", "folders.dbx", 0},
      {"abc", "ABCD", -1},
      {"abd", "ABC", 1},
      {"[", "a", -1},  // '[' sorts below the letters once they are folded to lower case
      {"_", "A", -1},
      {"\xC4", "\xE4", -1},  // Windows-1252 letters are not folded
      {"\xE9", "z", 1},      // bytes compare as unsigned
      {"a\0"s, "A"s, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompareTextAscii(r.a, r.b), r.order) << r.a << " / " << r.b;
    // Swapping the arguments must turn the sign round; a sort relying on this order needs that.
    EXPECT_EQ(CompareTextAscii(r.b, r.a), -r.order) << r.b << " / " << r.a;
    EXPECT_EQ(SameTextAscii(r.a, r.b), r.order == 0) << r.a << " / " << r.b;
  }
}

TEST(TextBlanks, ClassesDifferOnlyWhereIntended) {
  struct Row {
    char c;
    bool spaceOrTab, white, ini;
  } rows[] = {
      {' ', true, true, true},       {'\t', true, true, true},      {'\n', false, true, true},
      {'\v', false, true, true},     {'\f', false, true, true},     {'\r', false, true, true},
      {'\x1A', false, false, true},  {'\0', false, false, false},   {'\x08', false, false, false},
      {'\x0E', false, false, false}, {'\xA0', false, false, false}, {'x', false, false, false},
  };
  for (const Row& r : rows) {
    const int code = static_cast<unsigned char>(r.c);
    EXPECT_EQ(IsSpaceOrTab(r.c), r.spaceOrTab) << code;
    EXPECT_EQ(IsWhiteSpace(r.c), r.white) << code;
    EXPECT_EQ(IsIniBlank(r.c), r.ini) << code;
  }
}

// Cuts at both ends only; the two spaces inside "a  b" stay. The view and the copying version must
// agree on each row.
TEST(TextBlanks, TrimBlanksCutsControlsAndSpacesOnly) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\x01 a  b\x1A\x1F", "a  b"},
      {"\0x\0"s, "x"},
      {"\xA0x\x7F", "\xA0x\x7F"},  // no-break space and DEL are not blanks here
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TrimBlanksView(r.in), r.out) << r.in;
    EXPECT_EQ(TrimBlanks(r.in), r.out) << r.in;
  }
}

TEST(TextReplace, ReplaceAll) {
  struct Row {
    std::string s, from, to, out;
  } rows[] = {
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},  // an empty pattern changes nothing
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},  // overlapping matches: left to right, never overlapping
      {"abab", "aba", "X", "Xb"},
      {"a", "a", "aa", "aa"},  // the replacement is not searched again
      {"%s%s", "%s", "%s%s", "%s%s%s%s"},
      {"x\r\ny\r\n", "\r\n", "<br>", "x<br>y<br>"},
      {"a.b.", ".", "", "ab"},
      {"\xE4\xE4", "\xE4", "ae", "aeae"},
      {"a\0b\0"s, "\0"s, "-", "a-b-"},
      {"abc", "abcd", "x", "abc"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ReplaceAll(r.s, r.from, r.to), r.out) << r.s << " / " << r.from;
}

// The ampersand that an escape brings in is not escaped again: "<" ends as "&lt;" and not as
// "&amp;lt;". Escaping twice does change the text, so callers must do it once.
TEST(TextHtml, HtmlEscape) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},  // an existing reference is escaped again
      {"it's", "it's"},        // apostrophes stay
      {"\xE4\xC3\xA4\x93", "\xE4\xC3\xA4\x93"},
      {"a\0<"s, "a\0&lt;"s},
  };
  for (const Row& r : rows) EXPECT_EQ(HtmlEscape(r.in), r.out) << r.in;
}

// One search for every module: ASCII letters fold on both sides (the needle need not be lower
// case), other bytes match only themselves whatever the locale, and the edges behave as
// std::string_view::find does.
TEST(TextSearch, FindNoCase) {
  const size_t npos = std::string_view::npos;
  struct Row {
    std::string s, needle;
    size_t from, found;
  } rows[] = {
      {"<HTML><Body>", "<html>", 0, 0},
      {"<html><body>", "<BODY>", 0, 6},  // an upper-case needle
      {"xx src=\"CID:a", "src=\"cid:", 1, 3},
      {"abcabc", "ABC", 1, 3},  // from skips the first
      {"abc", "abc", 3, npos},
      {"ab", "abc", 0, npos},           // the needle is longer than the text
      {"\xC4rger \xE4", "\xE4", 0, 6},  // a Latin capital is not the small letter
      {"\xC9t\xC9", "\xE9", 0, npos},
      {"abc", "", 0, 0},  // an empty needle is found where the search starts
      {"abc", "", 3, 3},
      {"abc", "", 4, npos},
      {"abc", "a", 7, npos},  // from beyond the end
      {"a\0B"s, "\0b"s, 0, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FindNoCase(r.s, r.needle, r.from), r.found) << r.s << " / " << r.needle;
}

}  // namespace
}  // namespace corvana
