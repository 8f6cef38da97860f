#include "content/maildecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/mimedecl.h"

using namespace corvana;

namespace {

struct Case {
  std::string in;
  std::string want;
};

std::string Base64Of(const std::string& in) {
  std::string out = "stale";  // the decoders replace what the output held
  DecodeBase64(in.data(), static_cast<int32_t>(in.size()), out);
  EXPECT_EQ(DecodeBase64Text(in), out) << "region and text forms differ for " << in;
  return out;
}

std::string QuotedPrintableOf(const std::string& in) {
  std::string out = "stale";
  DecodeQuotedPrintable(in.data(), static_cast<int32_t>(in.size()), out);
  EXPECT_EQ(DecodeQText(in), out) << "region and text forms differ for " << in;
  return out;
}

std::string UUOf(const std::string& in, std::string* name = nullptr) {
  std::string out = "stale", fileName = "stale";
  DecodeUUBlock(in, out, fileName);
  if (name) *name = fileName;
  return out;
}

std::string Words(std::string s) {
  DecodeEncodedWords(s);
  return s;
}

}  // namespace

TEST(MailDecode, Base64) {
  const std::vector<Case> cases = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QU\r\nJD", "ABC"},
      {"QU=JD", "A"},  // decoding stops at the first '='
      {"QUJD=QUJD", "ABC"},
      {"", ""},
      {"Q", ""},    // a single symbol gives no byte
      {"QU", "A"},  // trailing incomplete groups give their complete pairs
      {"QUJ", "AB"},
      {" Q!U\tJ*D\x80\xff", "ABC"},  // bytes outside the alphabet are skipped
      {"////", std::string(3, '\xff')},
      {"AAECAwQF", std::string("\x00\x01\x02\x03\x04\x05", 6)},
      {"TWFu\r\nTWFu\r\nTWFu", "ManManMan"},
      {"YWJjZGVm\r\nZ2hp", "abcdefghi"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Of(c.in), c.want) << "input: " << c.in;
}

TEST(MailDecode, Base64LongInputCrossesBlocks) {
  std::string in, want;
  for (int i = 0; i < 2000; ++i) {
    in += "QUJD";
    if (i % 19 == 18) in += "\r\n";
    want += "ABC";
  }
  EXPECT_EQ(Base64Of(in), want);
}

TEST(MailDecode, RegionBoundsAreKept) {
  const std::string text = "QUJDRA==";
  std::string out;
  DecodeBase64(text.data(), 2, out);  // only "QU" is in the region
  EXPECT_EQ(out, "A");
  DecodeBase64(text.data(), -5, out);
  EXPECT_EQ(out, "");
  DecodeBase64(nullptr, 10, out);
  EXPECT_EQ(out, "");

  const std::string qp = "ab=41";
  DecodeQuotedPrintable(qp.data(), 4, out);  // "ab=4": '=' in the last two bytes is dropped
  EXPECT_EQ(out, "ab4");
  DecodeQuotedPrintable(nullptr, 3, out);
  EXPECT_EQ(out, "");
}

TEST(MailDecode, QuotedPrintable) {
  const std::vector<Case> cases = {
      {"a=3Db", "a=b"},
      {"a=3db", "a=b"},    // hex digits in either case
      {"a=\r\nb", "ab"},   // soft line break
      {"a=zzb", "a=zzb"},  // '=' without hex digits is copied
      {"a=4zb", "a=4zb"},  // one hex digit only
      {"ab=", "ab"},       // '=' at the end is dropped
      {"a=4", "a4"},       // '=' in the second-last byte is dropped too
      {"=41", "A"},
      {"caf=E9=FF", "caf\xE9\xFF"},
      {"a=\nb", "a=\nb"},                   // '=' LF is no soft break
      {"a  =\r\nb  \r\nc", "a  b  \r\nc"},  // blanks before line breaks are kept
      {"a=\rXb", "ab"},                     // '=' CR drops the byte after the CR
      {"a=\r\n", "a"},
      {"", ""},
      {"==", ""},
      {std::string("\x00=00", 4), std::string(2, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedPrintableOf(c.in), c.want) << "input: " << c.in;
}

TEST(MailDecode, UuencodedBlock) {
  std::string name;
  EXPECT_EQ(UUOf("begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n", &name), "Cat");
  EXPECT_EQ(name, "cat.txt");
  // Length character '!' gives one byte; the padding characters give none.
  EXPECT_EQ(UUOf("begin 644 c\r\n!0P``\r\n`\r\nend\r\n"), "C");
  EXPECT_EQ(UUOf("begin 644 c\r\n!0P  \r\n \r\nend\r\n"), "C");  // blank as zero and end line
  // '"' announces two bytes: the third of the group is not written.
  EXPECT_EQ(UUOf("begin 644 c\r\n\"0V%T\r\n`\r\nend\r\n"), "Ca");
  // A line shorter than its count lost its trailing blanks in transit: it is read as padded
  // with blanks (zeros) to the length its count announces.
  EXPECT_EQ(UUOf("begin 644 c\r\n#0V\r\n`\r\nend\r\n"), std::string("C`\0", 3));
  EXPECT_EQ(UUOf("begin 644 c\r\n#0V%\r\n`\r\nend\r\n"), "Ca@");
  EXPECT_EQ(UUOf("begin 644 z\r\n&\r\n`\r\nend\r\n"), std::string(6, '\0'));
  EXPECT_EQ(UUOf("begin 644 z\r\n&00\r\n`\r\nend\r\n"), std::string("A\0\0\0\0\0", 6));
  // The name runs to the end of its line, blanks included; "begin" may follow a line break.
  EXPECT_EQ(UUOf("text\r\nbegin 600 my file.txt\r\n#0V%T\r\n`\r\nend", &name), "Cat");
  EXPECT_EQ(name, "my file.txt");
  // Several lines of 45 bytes.
  const std::string block = std::string("begin 644 data.bin\r\n") +
                            R"uu(M``$"`P0%!@<("0H+#`T.#Q`1$A,4%187&!D:&QP='A\@(2(C)"4F)R@I*BLL)uu" +
                            "\r\n" +
                            R"uu(M+2XO,#$R,S0U-C<X.3H[/#T^/T!!0D-$149'2$E*2TQ-3D]045)35%565UA9)uu" +
                            "\r\n" + R"uu(*6EM<75Y?8&%B8P``)uu" + "\r\n`\r\nend\r\n";
  std::string want;
  for (int i = 0; i < 100; ++i) want.push_back(static_cast<char>(i));
  EXPECT_EQ(UUOf(block, &name), want);
  EXPECT_EQ(name, "data.bin");
}

TEST(MailDecode, UuencodedBlockTolerance) {
  // Lines ended by a bare LF, a missing empty line before "end", a missing "end" and a region
  // that stops in the middle of a line all give what the complete lines hold.
  EXPECT_EQ(UUOf("begin 644 f\n#0V%T\n`\nend\n"), "Cat");
  EXPECT_EQ(UUOf("begin 644 f\r\n#0V%T\r\nend\r\n"), "Cat");
  EXPECT_EQ(UUOf("begin 644 f\r\n#0V%T\r\n"), "Cat");
  EXPECT_EQ(UUOf("begin 644 f\r\n#0V%T\r\n\r\n#0V%T\r\n`\r\nend"), "CatCat");
  EXPECT_EQ(UUOf("begin 644 f\r\n#0V"), std::string("C`\0", 3));
  std::string name;
  EXPECT_EQ(UUOf("begin", &name), "");
  EXPECT_EQ(name, "");
  EXPECT_EQ(UUOf("begin 644", &name), "");
  EXPECT_EQ(UUOf("begin\r\n#0V%T\r\n`\r\nend", &name), "Cat");  // no mode and no name
  EXPECT_EQ(name, "");
}

TEST(MailDecode, UuencodeErrors) {
  const auto message = [](const std::string& in) -> std::string {
    std::string out, name;
    try {
      DecodeUUBlock(in, out, name);
    } catch (const EUuencodeDecodeError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message("xbegin 644 f\r\n#0V%T\r\n`\r\nend"), "\"begin\" not in right place");
  EXPECT_EQ(message("no block here"), "\"begin\" not found");
  EXPECT_EQ(message(""), "\"begin\" not found");
  EXPECT_EQ(message("\rbegin 644 f\r\n`\r\nend"), "no error");
  // "begin" beyond the end of the region is not found.
  const std::string text = "abc\r\nbegin 644 f\r\n";
  std::string out, name;
  EXPECT_THROW(DecodeUUBlock(text.data(), 8, out, name), EUuencodeDecodeError);
  // The error is an Exception of the program, so callers that catch those see it.
  EXPECT_THROW(DecodeUUBlock("xbegin", out, name), Exception);
}

TEST(MailDecode, EncodedWords) {
  const std::vector<Case> cases = {
      {"=?iso-8859-1?Q?caf=E9_noir?=", "caf\xE9 noir"},
      {"=?iso-8859-1?B?bXlfZmlsZQ==?=", "my_file"},  // underscores stay in B words
      {"Is 1+1=?", "Is 1+1=?"},
      {"=?x?y", ""},  // letter 'y' is neither B nor Q, no text
      // Blanks between two encoded words are no text (RFC 2047), other text between is kept.
      {"=?a?q?x?= =?a?q?y?=", "xy"},
      {"=?a?q?x?= \t =?a?q?y?=", "xy"},
      {"=?a?q?x?= and =?a?q?y?=", "x and y"},
      {"a =?a?q?x?=", "a x"},
      {"=?a?q?x?==?a?q?y?=", "xy"},  // adjacent words
      {"Re: =?utf-8?b?w6k=?= ok", "Re: \xC3\xA9 ok"},
      {"=?a?X?abc?=", "abc"},      // unknown encoding letter: text as it stands
      {"=?a?q?ab=?=", "ab"},       // '=' at the end of a Q text is dropped
      {"=?a?q?x?=  \t\r\n", "x"},  // the value's end is trimmed after a word
      {"plain  ", "plain  "},      // ... but not when there is none
      {"=?a?q?abcd", "abc"},       // no closing "?=": the last byte is lost
      {"a=?b?", "a=?b?"},          // second '?' is the last byte: no word
      {"x =?b c", "x =?b c"},      // no second '?'
      {"=?a?q?a?b?=", "a?b"},
      {"", ""},
      {"=?", "=?"},
      {"a=?=?a?q?x?=", "aq?x"},  // the charset name ends at the next '?'
      {"=?" + std::string(1000, 'x'), "=?" + std::string(1000, 'x')},
      // A decoded word that looks like an encoded word is not decoded a second time.
      {"=?a?b?PT9hP3E/eD89?= tail", "=?a?q?x?= tail"},
      {"=?a?q?=3D=3Fa?=?b?=", "=?a?b?="},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.in), c.want) << "input: " << c.in;
  EXPECT_EQ(EncodedWordsDecoded("=?a?Q?A_B?="), "A B");
}

TEST(MailDecode, EncodedWordsManyWords) {
  // Many words in one value are decoded in one pass.
  std::string in, want;
  for (int i = 0; i < 5000; ++i) {
    in += "=?a?Q?w=41?= ";
    want += "wA";  // blanks between encoded words are no text
  }
  EXPECT_EQ(Words(in), want);
}

TEST(MailDecode, BodyByEncoding) {
  std::string out;
  DecodeBody(ceBase64, std::string_view("QUJD"), out);
  EXPECT_EQ(out, "ABC");
  DecodeBody(ceQuotedPrintable, std::string_view("a=3Db"), out);
  EXPECT_EQ(out, "a=b");
  for (int e : {ceUuencode, ceXUuencode}) {
    DecodeBody(e, std::string_view("begin 644 f\r\n#0V%T\r\n`\r\nend"), out);
    EXPECT_EQ(out, "Cat") << "encoding " << e;
    EXPECT_THROW(DecodeBody(e, std::string_view("Cat"), out), EUuencodeDecodeError);
  }
  // Every other encoding copies the bytes.
  for (int e : std::vector<int>{ce7Bit, ce8Bit, ceBinary, ceUnknown, ceUnspecified, 200, -1}) {
    DecodeBody(e, std::string_view("QUJD=3D\r\n"), out);
    EXPECT_EQ(out, "QUJD=3D\r\n") << "encoding " << e;
  }
}

TEST(MailDecode, ValidUtf8) {
  for (const char* ok :
       {"", "ascii", "caf\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(IsValidUtf8(ok)) << ok;
  for (const char* bad : {"caf\xE9", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xC3", "\xE6\x97", "\x80", "\xF8\x88\x80\x80\x80"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(MailDecode, NamesToUtf8) {
  struct Case {
    const char* raw;
    const char* fallback;
    const char* utf8;
  } cases[] = {
      {"=?utf-8?Q?caf=C3=A9.pdf?=", "", "caf\xC3\xA9.pdf"},  // converted once, not twice
      {"=?ISO-8859-1?B?Y2Fm6S5wZGY=?=", "", "caf\xC3\xA9.pdf"},
      {"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=", "", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"=?x-no-such-charset?Q?caf=E9?=", "", "caf\xC3\xA9"},  // unknown: ANSI
      {"=?utf-8?Q?bad=E9?=", "", "bad\xC3\xA9"},              // invalid UTF-8: ANSI
      {"=?utf-8//IGNORE?Q?bad=E9?=", "", "bad\xC3\xA9"},      // no iconv syntax
      {"plain caf\xE9", "", "plain caf\xC3\xA9"},             // ANSI (Windows-1252)
      {"plain \xE2\x82\xAC", "utf-8", "plain \xE2\x82\xAC"},  // the part's charset
      {"a =?utf-8?B?w6k=?= b", "", "a \xC3\xA9 b"},
      {"=?broken", "", "=?broken"},
      // Raw 8-bit text that is valid UTF-8 is UTF-8, whatever the fallback.
      {"Pr\xC3\xBC"
       "fung.pdf",
       "",
       "Pr\xC3\xBC"
       "fung.pdf"},
      {"Pr\xC3\xBC"
       "fung.pdf",
       "koi8-r",
       "Pr\xC3\xBC"
       "fung.pdf"},
      {"\xC0\xAF overlong", "", "\xC3\x80\xC2\xAF overlong"},  // no UTF-8: ANSI
      // Labels mail programs write that the C library knows under another name.
      {"=?ks_c_5601-1987?B?uriw7bytLnBkZg==?=", "", "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.pdf"},
      {"=?unicode-1-1-utf-7?Q?Gr+APwA3w-e?=", "",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"=?x-mac-cyrillic?Q?=8F=F0=E8?=", "", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"=?windows-874?Q?=B7=B4?=", "", "\xE0\xB8\x97\xE0\xB8\x94"},
      {"=?x-user-defined?Q?caf=E9?=", "", "caf\xC3\xA9"},  // no charset: ANSI
      {"=?gb2312?B?yc+6ow==?=", "", "\xE4\xB8\x8A\xE6\xB5\xB7"},
      // Blanks between encoded words are dropped, other text is kept.
      {"=?utf-8?Q?a?= \t=?utf-8?Q?b?= c =?utf-8?Q?d?=", "", "ab c d"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderTextToUtf8(c.raw, c.fallback), c.utf8) << c.raw;

  struct Param {
    std::vector<std::string> lines;
    const char* utf8;
  } params[] = {
      {{"attachment", "filename*=UTF-8''caf%C3%A9.pdf"}, "caf\xC3\xA9.pdf"},
      {{"attachment", "filename*=iso-8859-1'fr'caf%E9.pdf"}, "caf\xC3\xA9.pdf"},
      {{"attachment", "filename*1*=%A9.pdf", "filename*0*=utf-8''caf%C3"}, "caf\xC3\xA9.pdf"},
      {{"attachment", "filename*0=\"long \"", "filename*1=\"name.txt\""}, "long name.txt"},
      {{"attachment", "filename=plain.txt"}, ""},
      {{"attachment", "filenamex*=utf-8''x"}, ""},
  };
  for (const auto& p : params)
    EXPECT_EQ(Rfc2231ParameterToUtf8(p.lines, "filename"), p.utf8) << p.lines[1];
}
