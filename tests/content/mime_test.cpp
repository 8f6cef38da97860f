// The MIME model: header parsing, field values, classification, multipart splitting, attached
// messages, uuencoded blocks and dates.
#include "content/mime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "content/mimedecl.h"

namespace corvana {
namespace {

// Puts brackets around each string, so that an empty entry or a wrong split shows up in a
// comparison: {"first", "", "second"} gives "[first][][second]", where a plain join would hide the
// empty one.
std::string Lines(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += "[" + s + "]";
  return r;
}

// Each row is a full header with its closing empty line, one field to look up and the value
// expected from it. A run of blanks outside quotes shrinks to one, and an empty field and a
// missing one both give an empty string, so FieldValue alone cannot tell them apart; HasField can.
TEST(MimeHeader, FieldValueCases) {
  struct Case {
    const char* header;
    const char* field;
    // When true, each ';' or ',' outside quotes turns into CR LF and the blanks after it go, so
    // the value can be cut into lines. Separators inside quotes are kept: a; b="c;d",e becomes
    // three lines, and b="c;d" stays whole. Nothing between two separators gives an empty line.
    bool split;
    const char* value;
  } cases[] = {
      // Unfolding removes the CR LF only: the blank after it stays.
      {"Subject: a\r\n b\r\n\r\n", "Subject", false, "a b"},
      {"Subject: Die Hasen und\r\n die Fr\xF6sche\r\n\r\n", "Subject", false,
       "Die Hasen und die Fr\xF6sche"},
      // Inside quotes every blank stays as it is, the fold's too.
      {"X: a;\r\n b=\"c\r\n d  e\"\r\n\r\n", "X", true, "a\r\nb=\"c d  e\""},
      {"X: a; b=\"c\r\n\td\"\r\n\r\n", "X", true, "a\r\nb=\"c\td\""},
      {"Subject: a  \t b\r\n\r\n", "subject", false, "a b"},
      {"Subject:x\r\n\r\n", "Subject", false, "x"},
      {"Subject: x\r\n\r\n", "SUBJECT", false, "x"},
      {"Subject:\t\tx\r\n\r\n", "Subject", false, "x"},
      {"Subject:\r\n\r\n", "Subject", false, ""},
      {"X: a\r\n\tb c\r\n\r\n", "X", false, "a b c"},
      {"X: a; b=\"c;d\",e\r\n\r\n", "X", true, "a\r\nb=\"c;d\"\r\ne"},
      {"X: a;  \t;b\r\n\r\n", "X", true, "a\r\n\r\nb"},
      {"X: a;\r\n\r\n", "X", true, "a\r\n"},
      // comments: only dropped when a ')' stands before the first '('
      {"X: a (b) c\r\n\r\n", "X", false, "a (b) c"},
      {"X: ) a (b) c\r\n\r\n", "X", false, ") a  c"},
      {"X: ) a (b\r\n\r\n", "X", false, ") a "},
      // a bare LF goes, the blanks after it stay
      {"X: a\n b c\r\n\r\n", "X", false, "a b c"},
      {"X: a\nb c\r\n\r\n", "X", false, "ab c"},
      {"Subject: =?iso-8859-1?Q?caf=E9_noir?=\r\n\r\n", "Subject", false, "caf\xE9 noir"},
      {"Subject: x\r\n\r\n", "Missing", false, ""},
  };
  for (const auto& c : cases) {
    // The row holds a plain char pointer, so the other operand has to be a std::string for the +
    // to join them. The word goes straight after the empty line and is the whole body.
    TMimeMsg m(c.header + std::string("body"));
    EXPECT_EQ(m.FieldValue(c.field, c.split), c.value) << c.header;
    // However the header was folded or spaced, the body must start right behind the empty line.
    EXPECT_EQ(m.BodyText(), "body");
  }
}

// One header mixes repeated fields, a quoted line and a line without a colon, to pin down which of
// them reach the field list, in which order, and where the reading of fields ends.
TEST(MimeHeader, RepeatedQuotedAndOddLines) {
  TMimeMsg m(
      "Received: first\r\n"
      "> quoted: line\r\n"
      "received: second\r\n"
      "Subject:\r\n"
      "From sender date\r\n"
      "Subject : x\r\n"
      "Subject: later\r\n"
      "X-Eq=1: v\r\n"
      "nocolonline\r\n"
      "After: never\r\n"
      "\r\nbody");
  // A repeated Received is added to the first entry behind ";;", whatever the case of its name,
  // while a repeated Subject gets an entry of its own. The quoted line leaves no entry.
  EXPECT_EQ(
      Lines(m.Header.Fields),
      "[Received=first;;second][Subject=][Fro=sender date][Subjec=: x][Subject=later][X-Eq=1=v]");
  // The ";;" between the two values becomes two line breaks when split, so an empty line parts the
  // two Received fields: first, empty, second.
  EXPECT_EQ(Lines(MimeSplitLines(m.FieldValue("Received", true))), "[first][][second]");
  // With two Subject entries the first one answers the lookup, even though it is empty and the
  // second holds "later".
  EXPECT_EQ(m.FieldValue("Subject", false), "");
  EXPECT_TRUE(m.HasField("subject"));
  // The line without a colon ends the field list: After stands behind it and is not found, and no
  // error is logged for that.
  EXPECT_FALSE(m.HasField("After"));
  EXPECT_FALSE(m.HasField("quoted"));
  EXPECT_EQ(m.Errors, "");
  // The four bytes taken off are the word "body". The header text therefore runs through the end
  // of the empty line and includes the lines that made no field.
  EXPECT_EQ(m.Header.Text.size(), m.RegionView().size() - 4);
}

// Each row gives the header lines and the values the parser must derive from them. A missing field
// leaves its value unspecified without a log line. A value that is there but not recognised
// becomes unknown and is logged, as is a known subtype under the wrong type: image/html keeps both
// values and still logs an error.
TEST(MimeClassify, TypesAndLogLines) {
  struct Case {
    const char* header;
    TMimeTypeIndex type;
    TMimeSubTypeIndex subtype;
    TEncodingIndex encoding;
    TDispositionIndex disposition;
    // The exact log text, each entry ending with CR LF. An empty string demands that nothing was
    // logged, so a new message for a harmless header would fail its row.
    const char* errors;
  } cases[] = {
      {"Content-Type: text/plain; charset=\"us-ascii\"", mtText, stPlain, ceUnspecified,
       cdUnspecified, ""},
      {"Content-Type: TEXT/PLAIN", mtText, stPlain, ceUnspecified, cdUnspecified, ""},
      {"Content-Type: text/richtext", mtText, stEnriched, ceUnspecified, cdUnspecified, ""},
      {"Content-Type: text/x-foo", mtText, stUnknown, ceUnspecified, cdUnspecified,
       "Unknown multipart subtype (\"x-foo\")\r\n"},
      {"Content-Type: image/html", mtImage, stHtml, ceUnspecified, cdUnspecified,
       "Error on reading content type or subtype\r\n"},
      {"Content-Type: text", mtUnspecified, stUnknown, ceUnspecified, cdUnspecified,
       "Unspecified message type\r\n"},
      {"Content-Type: foo/plain", mtUnknown, stPlain, ceUnspecified, cdUnspecified,
       "Unknown message type (\"foo\")\r\n"},
      {"Content-Type: /", mtUnspecified, stUnspecified, ceUnspecified, cdUnspecified,
       "Unspecified message type\r\n"},
      {"Subject: none", mtUnspecified, stUnspecified, ceUnspecified, cdUnspecified, ""},
      // comments are no part of the version (nested, with quoted pairs)
      {"MIME-Version: 1.0 (generated)\r\nContent-Type: text/html", mtText, stHtml, ceUnspecified,
       cdUnspecified, ""},
      {"MIME-Version: (made (by) x \\) y) 1.(c)0\r\nContent-Type: text/html", mtText, stHtml,
       ceUnspecified, cdUnspecified, ""},
      // any other version is read as 1.0
      {"MIME-Version: 2.0 (generated)\r\nContent-Type: text/html", mtText, stHtml, ceUnspecified,
       cdUnspecified, ""},
      {"MIME-Version: 1.0 (open comment\r\nContent-Type: text/html", mtText, stHtml, ceUnspecified,
       cdUnspecified, ""},
      {"MIME-Version: 1.0\r\nContent-Type: text/html", mtText, stHtml, ceUnspecified, cdUnspecified,
       ""},
      {"Content-Type: text/plain\r\nContent-Transfer-Encoding: BASE64", mtText, stPlain, ceBase64,
       cdUnspecified, ""},
      {"Content-Type: text/plain\r\nContent-Transfer-Encoding: x-gzip64", mtText, stPlain,
       ceUnknown, cdUnspecified, "Error on reading content-transfer-encoding\r\n"},
      {"Content-Type: image/gif\r\nContent-Disposition: Attachment; filename=a.gif", mtImage, stGif,
       ceUnspecified, cdAttachment, ""},
      {"Content-Type: image/gif\r\nContent-Disposition: sideways", mtImage, stGif, ceUnspecified,
       cdUnknown, "Error on reading content-disposition\r\n"},
  };
  for (const auto& c : cases) {
    // Ends the last header line and adds the empty line. Without it the text would have no header
    // at all and each row would come out unspecified.
    TMimeMsg m(c.header + std::string("\r\n\r\nbody\r\n"));
    EXPECT_EQ(m.MimeType, c.type) << c.header;
    EXPECT_EQ(m.MimeSubType, c.subtype) << c.header;
    EXPECT_EQ(m.Encoding, c.encoding) << c.header;
    EXPECT_EQ(m.Disposition, c.disposition) << c.header;
    EXPECT_EQ(m.Errors, c.errors) << c.header;
  }
  TMimeMsg m(
      "MIME-Version: 2.0\r\nContent-Type: text/plain; charset=\"koi8-r\"\r\nContent-ID: <a@b>\r\n"
      "Content-Location: http://x/y.gif\r\n\r\n");
  // The version is reported as the message wrote it, while the other fields are read in the same
  // way as for 1.0.
  EXPECT_EQ(m.MimeVersion, "2.0");
  EXPECT_EQ(m.Charset, "koi8-r");  // read as 1.0
  EXPECT_EQ(m.ContentID, "<a@b>");
  EXPECT_EQ(m.ContentLocation, "http://x/y.gif");
  TMimeMsg c("Content-Type: text/plain; charset=\"koi8-r\"\r\n\r\n");
  // Without a MIME-Version field the version is taken as 1.0, and the charset is read all the
  // same.
  EXPECT_EQ(c.MimeVersion, "1.0");
  EXPECT_EQ(c.Charset, "koi8-r");
}

TEST(MimeTree, MultipartRegionsAndPreamble) {
  // Boundary YY is nested inside the second part of XX, with text before the first delimiter and
  // after the closing one. That gives the tree root, text/plain, and an alternative holding alt1
  // and alt2; the epilogue must not turn into a part.
  const std::string text =
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
      "preamble\r\n"
      "--XX\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "one\r\n"
      "--XX\r\n"
      "Content-Type: multipart/alternative; boundary=YY\r\n\r\n"
      "--YY\r\n"
      "Content-Type: text/plain\r\n\r\nalt1\r\n"
      "--YY\r\n"
      "Content-Type: text/html\r\n\r\n<b>alt2</b>\r\n"
      "--YY--\r\n"
      "\r\n--XX--\r\n"
      "epilogue\r\n";
  TMimeMsg m(text);
  EXPECT_EQ(m.Errors, "");
  EXPECT_EQ(m.Boundary, "XX");
  // The preamble is what stands between the header's empty line and the first delimiter, its own
  // line break included.
  EXPECT_EQ(m.Preamble, "preamble\r\n");
  // An assertion rather than an expectation, since the lines below reach into Part(0) and Part(1).
  ASSERT_EQ(m.PartCount(), 2);
  EXPECT_EQ(m.Part(0)->BodyText(), "one\r\n");  // the line break before a delimiter stays
  TMimeMsg* alt = m.Part(1);
  EXPECT_EQ(alt->MimeSubType, stAlternative);
  ASSERT_EQ(alt->PartCount(), 2);
  EXPECT_EQ(alt->Part(1)->BodyText(), "<b>alt2</b>\r\n");
  EXPECT_EQ(alt->Part(1)->Parent, alt);
  // Root climbs over both levels: from the HTML part over the alternative to the message itself,
  // while Parent goes up one step.
  EXPECT_EQ(alt->Part(1)->Root(), &m);
  // Child bodies are regions of the root's one text.
  EXPECT_TRUE(alt->Part(0)->Body.Text.empty());
  // The start is a raw pointer into the root's string and the two checks hold it within that
  // string's bounds. The root's text must therefore not be changed or moved as long as its parts
  // are in use.
  EXPECT_GE(alt->Part(0)->Body.Start, m.Body.Text.data());
  EXPECT_LE(alt->Part(0)->Body.Start + alt->Part(0)->Body.Length, m.Body.Text.data() + text.size());
  // The root keeps its whole input, header included, so that the regions of the parts can point at
  // headers as well as bodies.
  EXPECT_EQ(m.Body.Text, text);
}

TEST(MimeTree, MissingClosingAndMissingDelimiters) {
  // Without a closing delimiter the last part runs to the end of the text and is still a full
  // part.
  TMimeMsg open(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nlast, no closing\r\n");
  ASSERT_EQ(open.PartCount(), 2);
  EXPECT_EQ(open.Part(1)->BodyText(), "last, no closing\r\n");
  // The first delimiter follows the header's empty line at once, so nothing is left over for a
  // preamble.
  EXPECT_EQ(open.Preamble, "");

  // Without any delimiter the whole body is the preamble and one text part without header
  // fields, so that it is saved as text.
  TMimeMsg none("Content-Type: multipart/mixed; boundary=b\r\n\r\nno delimiter at all\r\n--c\r\n");
  // The boundary is b, so the line "--c" is no delimiter and stays in the text like the others.
  EXPECT_EQ(none.Preamble, "no delimiter at all\r\n--c\r\n");
  EXPECT_EQ(none.Boundary, "b");
  EXPECT_TRUE(none.BodyKeptAsText());
  ASSERT_EQ(none.PartCount(), 1);
  EXPECT_EQ(none.Part(0)->MimeType, mtUnspecified);
  // The header of such a part is just its empty line. The same value marks a part that came
  // without header fields, as in the next message.
  EXPECT_EQ(none.Part(0)->Header.Text, "\r\n");
  EXPECT_EQ(none.Part(0)->BodyText(), "no delimiter at all\r\n--c\r\n");

  // Parts without header fields (a delimiter line, an empty line, the text): the first
  // paragraph is text, not header. Delimiter lines end with CR LF or a bare LF.
  TMimeMsg headless(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\n\r\nfirst paragraph\r\n\r\nsecond\r\n"
      "--b\n\r\nlf part\r\n"
      "--b \t\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n"
      "--b--\r\n");
  ASSERT_EQ(headless.PartCount(), 3);
  EXPECT_EQ(headless.Part(0)->Header.Text, "\r\n");
  EXPECT_TRUE(headless.Part(0)->Header.Fields.empty());
  // The empty line after the delimiter has already closed the header, so the later one belongs to
  // the text and does not cut off the first paragraph.
  EXPECT_EQ(headless.Part(0)->BodyText(), "first paragraph\r\n\r\nsecond\r\n");
  EXPECT_EQ(headless.Part(1)->BodyText(), "lf part\r\n");
  EXPECT_EQ(headless.Part(2)->MimeSubType, stHtml);  // blanks after a delimiter are no part of it
  TMimeMsg lf(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\nContent-Type: text/plain\r\n\r\none\n--b\nContent-Type: text/html\r\n\r\ntwo\n--b--\n");
  ASSERT_EQ(lf.PartCount(), 2);
  EXPECT_EQ(lf.Part(0)->Header.Text, "Content-Type: text/plain\r\n\r\n");  // not "ontent-Type"
  EXPECT_EQ(lf.Part(1)->MimeSubType, stHtml);

  // An inner multipart without its closing delimiter ends with its own body, even when its
  // boundary comes again in a later part.
  TMimeMsg reused(
      "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
      "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
      "--i\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
      "--i\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--i--\r\n"
      "--o--\r\n");
  ASSERT_EQ(reused.PartCount(), 2);
  // If the first inner multipart searched past its own end, it would take in "second" too and
  // count two parts here.
  ASSERT_EQ(reused.Part(0)->PartCount(), 1);
  EXPECT_EQ(reused.Part(0)->Part(0)->BodyText(), "first\r\n");
  ASSERT_EQ(reused.Part(1)->PartCount(), 1);
  EXPECT_EQ(reused.Part(1)->Part(0)->BodyText(), "second\r\n");

  // A delimiter is a line of its own: "--b" inside a line, or followed by more than blanks,
  // is text; blanks after it and a bare LF end are allowed.
  TMimeMsg inLine(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nX: 1\r\n\r\nA--b\r\n--bx\r\n"
      "--b \t\r\nX: 2\r\n\r\nB\r\n--b\nX: 3\r\n\r\nC\r\n--b--");
  ASSERT_EQ(inLine.PartCount(), 3);
  // ContentView leaves out the line break in front of the delimiter, which BodyText keeps. The
  // last part shows the same at a closing "--b--" that has no line end of its own.
  EXPECT_EQ(inLine.Part(0)->ContentView(), "A--b\r\n--bx");
  EXPECT_EQ(inLine.Part(1)->ContentView(), "B");
  EXPECT_EQ(inLine.Part(2)->ContentView(), "C");
}

// An attached message gives two levels: the message/rfc822 part and, as its one child, the message
// inside with its own header and body.
TEST(MimeTree, AttachedMessage) {
  TMimeMsg m(
      "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
      "--o\r\nContent-Type: text/plain\r\n\r\nouter\r\n"
      "--o\r\nContent-Type: message/rfc822\r\n\r\n"
      "Subject: inner\r\nContent-Type: text/plain\r\n\r\ninner body\r\n"
      "--o--\r\n");
  ASSERT_EQ(m.PartCount(), 2);
  TMimeMsg* att = m.Part(1);
  EXPECT_EQ(att->MimeType, mtMessage);
  ASSERT_EQ(att->PartCount(), 1);
  TMimeMsg* inner = att->Part(0);
  EXPECT_EQ(inner->FieldValue("Subject", false), "inner");
  EXPECT_EQ(inner->BodyText(), "inner body\r\n");
  EXPECT_TRUE(inner->InAttachedMessage());
  // The part that carries the message belongs to the outer mail; what lies below it counts as
  // inside. The archive's part choice relies on this to save the carrier as a file and not its
  // inner texts as pages.
  EXPECT_FALSE(att->InAttachedMessage());
  EXPECT_FALSE(m.Part(0)->InAttachedMessage());
  // The attachment has no name of its own, so the inner message's subject supplies it, with .eml
  // added.
  EXPECT_EQ(NameFromType(*att), "inner.eml");
}

TEST(MimeTree, UuencodedBlocksInUnspecifiedBody) {
  // "hi!" uuencoded
  TMimeMsg m(
      "Subject: uu\r\n\r\n"
      "text before\r\n"
      "begin 644 hi.txt\r\n#:&DA\r\n`\r\nend\r\n"
      "text between\r\n"
      "begin 0600 two.bin\r\n!80``\r\n`\r\nend\r\n"
      "after\r\n");
  // No Content-Type is given, and the blocks still become parts while the message itself stays
  // unspecified.
  EXPECT_EQ(m.MimeType, mtUnspecified);
  ASSERT_EQ(m.PartCount(), 2);
  // Finding blocks does not change the body: BodyText still has them. TextWithoutBlocks cuts each
  // one from its "begin" line through the line break after "end", so the lines around it join up
  // without a gap.
  EXPECT_EQ(m.BodyText(), std::string(m.Body.View()));
  EXPECT_EQ(m.TextWithoutBlocks(), "text before\r\ntext between\r\nafter\r\n");
  TMimeMsg* p = m.Part(0);
  EXPECT_EQ(p->Parent, &m);
  EXPECT_EQ(p->Root(), &m);
  EXPECT_EQ(p->MimeType, mtUnknown);
  EXPECT_EQ(p->MimeSubType, stUnknown);
  EXPECT_EQ(p->Disposition, cdAttachment);
  EXPECT_EQ(p->Encoding, ceUuencode);
  // The type of a block is set to unknown rather than read from a header, and this logs a line
  // that a caller will find in Errors.
  EXPECT_EQ(p->Errors, "Unknown message type (\"unknown MIME type\")\r\n");
  EXPECT_EQ(p->PartFileName(true), "hi.txt");
  // The part keeps its begin and end lines, but not the break after "end". In the data line '#' is
  // 35 - 32 = 3 bytes; the four characters after it give 26, 6, 36 and 33, which pack into 104,
  // 105 and 33, the text "hi!".
  EXPECT_EQ(p->BodyText(), "begin 644 hi.txt\r\n#:&DA\r\n`\r\nend");
  EXPECT_EQ(m.Part(1)->PartFileName(true), "two.bin");

  // Only a line "begin", a space, 3 or 4 octal digits, a space and a name opens a block, and
  // only a line that is exactly "end" closes it.
  const char* notBlocks[] = {
      "Let us begin the meeting.\r\nendless talk\r\n",
      "begin here\r\n#:&DA\r\nend\r\n",
      "begin 64 hi.txt\r\n#:&DA\r\nend\r\n",
      "begin 648 hi.txt\r\n#:&DA\r\nend\r\n",
      "begin 644 \r\n#:&DA\r\nend\r\n",
      "xbegin 644 hi.txt\r\n#:&DA\r\nend\r\n",
      "begin 644 hi.txt\r\n#:&DA\r\nendless\r\n",
      "begin 644 hi.txt\r\n#:&DA\r\n end\r\n",
  };
  // Each of these bodies breaks one condition, for example 64 has two digits, 648 has a digit that
  // is not octal, and "endless" is more than "end". They must give no part and come back unchanged
  // as text.
  for (const char* body : notBlocks) {
    TMimeMsg n(std::string("Subject: x\r\n\r\n") + body);
    EXPECT_EQ(n.PartCount(), 0) << body;
    EXPECT_EQ(n.TextWithoutBlocks(), body);
  }
  // Bare LF line ends, and a block at the very end without a line break after "end".
  TMimeMsg lf("Subject: x\r\n\r\nsee\nbegin 644 hi.txt\n#:&DA\n`\nend");
  ASSERT_EQ(lf.PartCount(), 1);
  EXPECT_EQ(lf.TextWithoutBlocks(), "see\n");
}

// The header ends at an empty line made of CR LF. Without one there is no header, so no field is
// read, the body region stays null with length 0, and the version keeps its 1.0 default.
TEST(MimeTree, NoEmptyLineAndBareLf) {
  TMimeMsg m("Subject: x\r\nFrom: y\r\n");
  EXPECT_TRUE(m.Header.Fields.empty());
  EXPECT_EQ(m.Header.Text, "");
  EXPECT_EQ(m.Body.Start, nullptr);
  EXPECT_EQ(m.Body.Length, 0u);
  EXPECT_EQ(m.MimeType, mtUnspecified);
  EXPECT_EQ(m.MimeVersion, "1.0");
  EXPECT_TRUE(m.HasNoEmptyLine());
  TMimeMsg lf("Subject: x\nContent-Type: text/plain\n\nbody\n");
  EXPECT_TRUE(lf.Header.Fields.empty());
  // Two bare LF in a row do not count as the empty line, so the Content-Type above them is not
  // read either.
  EXPECT_TRUE(lf.HasNoEmptyLine());
  TMimeMsg empty("");
  // An empty text has nothing to separate, so it is not reported as lacking the empty line.
  EXPECT_FALSE(empty.HasNoEmptyLine());
  EXPECT_EQ(empty.Errors, "");
}

TEST(MimeTree, BodyTextStopsAtZeroByte) {
  // The length is given because the literal holds a zero byte: 4 for "X: y", 4 for the two line
  // breaks and 5 for the body make 13.
  TMimeMsg m(std::string("X: y\r\n\r\nab\0cd", 13));
  // What follows the zero byte is replaced by zeros and the length stays 5, so a size taken from
  // the region still fits the string.
  EXPECT_EQ(m.BodyText(), std::string("ab\0\0\0", 5));
}

TEST(MimeTree, DeepNestingStopsAtLimit) {
  std::string text;
  // Far more levels than the parser opens, each one an attached message whose body is the next.
  for (int i = 0; i < 500; ++i) text += "Content-Type: message/rfc822\r\n\r\n";
  text += "Subject: deep\r\n\r\nbody";
  TMimeMsg m(text);
  int depth = 0;
  const TMimeMsg* n = &m;
  while (n->PartCount() > 0) {
    n = n->Part(0);
    ++depth;
  }
  // The node at the limit is not opened up: its body is one text part below it.
  EXPECT_EQ(depth, kMaxMimeDepth + 1);
  EXPECT_EQ(n->MimeType, mtUnspecified);
  EXPECT_EQ(n->Header.Text, "\r\n");
  // The text part starts with the next header line, 30 characters with its CR LF, so the rest of
  // the message is kept and not dropped.
  EXPECT_EQ(n->BodyText().substr(0, 30), "Content-Type: message/rfc822\r\n");
  EXPECT_TRUE(n->Parent->NestedTooDeep());
  EXPECT_EQ(n->Parent->Errors, "Error on getting message parts\r\n");

  std::string multi;
  // The same limit, reached through multiparts. The x after the number keeps one boundary from
  // being the start of another, as b1 would be of b10.
  for (int i = 0; i < 100; ++i)
    multi += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "x\r\n\r\n--b" +
             std::to_string(i) + "x\r\n";
  multi += "Content-Type: text/plain\r\n\r\ndeep text\r\n";
  TMimeMsg mm(multi);
  n = &mm;
  depth = 0;
  while (n->PartCount() > 0) {
    n = n->Part(0);
    ++depth;
  }
  EXPECT_EQ(depth, kMaxMimeDepth + 1);
  EXPECT_NE(n->BodyText().find("deep text"), std::string::npos);
  EXPECT_TRUE(n->Parent->NestedTooDeep());
}

TEST(MimeDate, LinesAndFields) {
  // The line parser returns the date and time as written and leaves the zone aside: 09:05:07 with
  // +0100 stays 09:05:07. The shift is made in MessageDateFromHeaders, tested below.
  EXPECT_EQ(ParseMailDateLine("4 mar 2003 09:05:07 +0100"), EncodeDateTime(2003, 3, 4, 9, 5, 7));
  EXPECT_EQ(ParseMailDateLine("4 mar 03 09:05 +0000 (x)"), 0);
  EXPECT_EQ(ParseMailDateLine("short 4 mar 2003"), 0);
  // A time that cannot be read costs just the time: the date is kept at midnight. A date that does
  // not exist, such as 31 February, gives 0 instead.
  EXPECT_EQ(ParseMailDateLine("  14 dec 2001 xx:05:07 +0100"), EncodeDateTime(2001, 12, 14));
  EXPECT_EQ(ParseMailDateLine("31 feb 2001 10:00:00 +0100"), 0);

  // A date with a zone is the local date-time of its instant; one without is local time.
  auto utc = [](int y, int mo, int d, int h, int mi, int s) {
    // Turns the day count into seconds since the Unix epoch. A time of day is a fraction of a day
    // that a floating-point number seldom holds exactly, so the product is rounded; cutting it off
    // could lose a second.
    return UnixToLocalDateTime(
        std::llround((EncodeDateTime(y, mo, d, h, mi, s) - 25569.0) * 86400.0));
  };
  // The zone is subtracted to reach UTC: 09:05:07 +0100 is 08:05:07, 08:30 +0900 falls on the day
  // before at 23:30, and 20:00 -0530 on the day after at 01:30. EST counts as five hours behind.
  // The Received row takes its date from behind the ';'.
  struct {
    const char* field;
    TDateTime want;
  } const cases[] = {
      {"Date: Tue, 4 Mar 2003 09:05:07 +0100", utc(2003, 3, 4, 8, 5, 7)},
      {"Date: Tue, 4 Mar 2003 08:30:00 +0900", utc(2003, 3, 3, 23, 30, 0)},
      {"Date: Tue, 4 Mar 2003 20:00 -0530", utc(2003, 3, 5, 1, 30, 0)},
      {"Date: Tue, 4 Mar 2003 09:05:07 GMT", utc(2003, 3, 4, 9, 5, 7)},
      {"Date: Tue, 4 Mar 2003 09:05:07 EST", utc(2003, 3, 4, 14, 5, 7)},
      {"Date: Tue, 4 Mar 2003 09:05:07", EncodeDateTime(2003, 3, 4, 9, 5, 7)},
      {"Received: from a by b; Wed, 5 Mar 2003 10:00:00 +0000", utc(2003, 3, 5, 10, 0, 0)},
  };
  for (const auto& c : cases) {
    TMimeMsg m(std::string(c.field) + "\r\n\r\n");
    // The comparison is exact, with no tolerance, so both sides have to reach the local time
    // through the same rounding.
    EXPECT_EQ(MessageDateFromHeaders(m), c.want) << c.field;
  }
  // A Date field with lines replaces the Received date, even by 0.
  TMimeMsg both("Received: x; Wed, 5 Mar 2003 10:00:00 +0000\r\nDate: someday\r\n\r\n");
  EXPECT_EQ(MessageDateFromHeaders(both), 0);
  TMimeMsg none("Subject: x\r\n\r\n");
  // 0 stands for no date, so callers must test for it before they use the value.
  EXPECT_EQ(MessageDateFromHeaders(none), 0);
}

}  // namespace
}  // namespace corvana
