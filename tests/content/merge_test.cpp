/*
 * Checks how stored mails become one HTML document. Three pieces are tested: the choice of text
 * part by MergeDecodePart, the tag cleanup by MergeCleanPage, and the whole run of MergeMessages.
 * For the run, a fixture creates a temporary folder and a map from row to raw mail text; Run
 * passes the items, the folder, a recording sink and a loader that reads that map. The tests then
 * look at the result record, the bytes of the written file, the files in the folder and the
 * progress the sink recorded.
 */
#include "content/merge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "files_util.h"
#include "platform/codepage.h"
#include "recordingsink.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

// The node reached from the root by child indexes.
const TMimeMsg& NodeAt(const TMimeMsg& root, std::initializer_list<int> path) {
  // An empty path gives the root itself. The result points into the tree of root, so the message
  // must outlive it, and each index must name an existing part because the pointer is dereferenced
  // unchecked.
  const TMimeMsg* node = &root;
  for (int i : path) node = node->Part(i);
  return *node;
}

// The html part carries a title, a style and a body attribute so that the merge test can see the
// page's own head and body tags disappear while HTMLALT stays.
const char* const kAlternative =
    "Subject: Alt\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nPLAINALT\r\n"
    "--b\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>T</title><style>p{}</style></head><body bgcolor=red>HTMLALT</body></html>\r\n"
    "--b--\r\n";

// The inner mail's html is node {2, 0}. MergeDecodePart refuses it there, yet the full merge must
// still show INNERMAIL, so the two tests together pin both behaviours.
const char* const kMixedWithAttachment =
    "Subject: Mixed\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: text/plain\r\n\r\nMIXEDBODY\r\n"
    "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"
    "ATTACHEDTEXT\r\n"
    "--m\r\nContent-Type: message/rfc822\r\n\r\n"
    "Subject: inner\r\nContent-Type: text/html\r\n\r\nINNERMAIL\r\n"
    "--m--\r\n";

const char* const kAlternativeOfPlains =
    "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nA\r\n"
    "--b\r\nContent-Type: image/gif\r\n\r\nB\r\n"
    "--b--\r\n";

TEST(MergeDecodePart, TakesTheBestTextPart) {
  struct Case {
    const char* text;
    std::initializer_list<int> path;
    bool decode;
  } cases[] = {
      {"Subject: x\r\n\r\nplain only\r\n", {}, true},
      {kAlternative, {}, false},   // containers are opened up
      {kAlternative, {0}, false},  // plain beside an html alternative
      {kAlternative, {1}, true},
      {kAlternativeOfPlains, {0}, true},      // no other text alternative
      {kAlternativeOfPlains, {1}, false},     // not text
      {kMixedWithAttachment, {0}, true},      // plain in a mixed parent
      {kMixedWithAttachment, {1}, false},     // disposition attachment
      {kMixedWithAttachment, {2}, false},     // the attached message
      {kMixedWithAttachment, {2, 0}, false},  // text inside the attached message
  };
  for (const Case& c : cases) {
    // The node is judged inside its full message, since the answer can depend on its siblings and
    // parents: a plain part is refused beside html but taken beside a gif.
    TMimeMsg msg(c.text);
    EXPECT_EQ(MergeDecodePart(NodeAt(msg, c.path)), c.decode)
        << c.text << " at depth " << c.path.size();
  }
}

TEST(MergeCleanPage, ClosesPagesAndRemovesHeadScriptStyleAndBody) {
  // Each expected page ends with this rule and two breaks, placed before the closing html tag.
  // Input that has no html tags gets a pair added; input that has them keeps its own spelling, as
  // with <HTML> in the second case.
  const std::string tail = "<hr align=\"center\" width=100><br><br>";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<head><title>x</title></head><body bgcolor=red>Hi</body>",
       "<html>Hi</center>" + tail + "</html>"},
      {"<HTML><BODY>a</BODY></HTML>", "<HTML>a</center></div></p><span>" + tail + "</HTML>"},
      {"<SCRIPT type=x>1</Script><style>2</STYLE>ok", "<html>ok</center>" + tail + "</html>"},
      // an opening without its closing tag: only the tag goes
      {"<script src=x>alert(1)", "<html>alert(1)</center>" + tail + "</html>"},
      // a closing tag before the opening one does not close it
      {"x</style><style>y", "<html>x</style>y</center>" + tail + "</html>"},
      // several elements of a kind, and the second body tag stays
      {"<style>a</style>b<style>c</style><body>d<body>",
       "<html>bd<body></center>" + tail + "</html>"},
  };
  for (const Case& c : cases) {
    // MergeCleanPage edits its argument in place, so it works on a copy and c.in stays whole for
    // the failure message.
    std::string text = c.in;
    MergeCleanPage(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Checks lead and continuation bytes only. The top bits of the lead byte give the number of bytes
// to follow: 0xE6 >> 4 is 14, so two more are needed, while a lone 0x80 matches no pattern and
// fails. A sequence cut off at the end fails too: for "\xE6\x97", 0 + 2 >= 2.
bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0))
      return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += 1 + extra;
  }
  return true;
}

// Both strings are taken by value because they are lowered in place. Matches don't overlap, as p
// jumps past each one; the needle must not be empty, or p would never advance.
size_t CountNoCase(std::string text, std::string needle) {
  for (auto* s : {&text, &needle})
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t n = 0;
  for (size_t p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size()) ++n;
  return n;
}

class MergeMessagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/merge-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    // Rows 3..7, as a selection of the grid.
    texts_ = {
        {3, "Subject: First\r\n\r\nline one\r\nline two\r\n"},
        {4,
         "Subject: Cyrillic\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n"
         "\xCF\xF0\xE8\xE2\xE5\xF2 CYR\r\n"},
        {5, kAlternative},
        {6, kMixedWithAttachment},
        {7,
         "Subject: Last\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n"
         "ONLYATTACHMENT\r\n"},
    };
    // The map iterates by key, so the items come out in row order 3 to 7. They are built once
    // here: a test that replaces texts_ must replace items_ as well.
    for (const auto& [row, text] : texts_) items_.push_back({"store.dbx", 0, row});
  }
  void TearDown() override { fs::remove_all(dir_); }

  TMergeResult Run(test::TRecordingSink& sink) {
    // A row missing from texts_ makes at() throw as well, so a wrong fixture shows up as a failed
    // load and not as an empty mail.
    return MergeMessages(items_, dir_, sink, [this](const TMergeItem& item) {
      if (item.Row == failRow_) throw std::runtime_error("Could not retrieve Message content !");
      return texts_.at(item.Row);
    });
  }

  std::string dir_;
  std::map<int, std::string> texts_;
  std::vector<TMergeItem> items_;
  // No row is negative, so by default no load fails.
  int failRow_ = -1;
};

TEST_F(MergeMessagesTest, OneUtf8DocumentWithThePagesInOrder) {
  test::TRecordingSink sink;
  const TMergeResult r = Run(sink);
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.File, dir_ + "mergedmails.htm");
  EXPECT_EQ(r.Pages, 4);  // the attachment-only message makes no page
  EXPECT_EQ(testutil::ListFiles(dir_), "mergedmails.htm");

  std::ifstream in(r.File, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string doc = ss.str();
  EXPECT_TRUE(IsValidUtf8(doc));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(doc.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_EQ(CountNoCase(doc, "<html"), 1u);
  EXPECT_EQ(CountNoCase(doc, "</html>"), 1u);
  EXPECT_EQ(CountNoCase(doc, "<body"), 1u);
  EXPECT_EQ(CountNoCase(doc, "</body>"), 1u);
  EXPECT_EQ(CountNoCase(doc, "<head>"), 1u);
  // Plain text as the view shows it: its spacing kept.
  EXPECT_NE(doc.find("line one\nline two"), std::string::npos);
  EXPECT_NE(doc.find("white-space: pre-wrap"), std::string::npos);
  EXPECT_EQ(doc.find("PLAINALT"), std::string::npos);
  EXPECT_EQ(doc.find("<title>T</title>"), std::string::npos);
  EXPECT_EQ(doc.find("ATTACHEDTEXT"), std::string::npos);
  // A forwarded message (not an attachment) is shown with its message.
  EXPECT_NE(doc.find("INNERMAIL"), std::string::npos);
  EXPECT_EQ(doc.find("ONLYATTACHMENT"), std::string::npos);
  // Each mark must lie after the one before, which proves page order. The Cyrillic mark also
  // proves the conversion from windows-1251: byte CF becomes D0 9F.
  size_t last = 0;
  for (const char* mark : {"line one", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 CYR",
                           "HTMLALT", "MIXEDBODY", "INNERMAIL"}) {
    const size_t at = doc.find(mark);
    ASSERT_NE(at, std::string::npos) << mark;
    EXPECT_GT(at, last) << mark;
    last = at;
  }
  EXPECT_NE(doc.find("<b>Cyrillic</b>"), std::string::npos);  // the mail-information table

  // An assertion that stops the test, because entries up to index 5 are read below.
  ASSERT_GE(sink.Progresses.size(), 6u);
  EXPECT_EQ(sink.Progresses[0].Caption, "Mail Merging");
  EXPECT_EQ(sink.Progresses[0].Line1, "Merging mails");
  EXPECT_EQ(sink.Progresses[1].Line1, "First");
  // The count is of mails already done, so the fifth mail reports 4 out of 5 and position 800.
  EXPECT_EQ(sink.Progresses[1].Line2, "Merging mail 0 out of 5");
  EXPECT_EQ(sink.Progresses[5].Line2, "Merging mail 4 out of 5");
  EXPECT_EQ(sink.Progresses[5].Position, 800);
}

TEST_F(MergeMessagesTest, CancelOrFailureLeavesNoFiles) {
  {
    test::TRecordingSink sink;
    // The request comes from inside the progress call for the third mail, when two have already
    // been handled, so their output has to be gone afterwards.
    sink.OnProgress = [&](const TJobProgress& p) {
      if (p.Line2 == "Merging mail 2 out of 5") sink.Token.Request();
    };
    const TMergeResult r = Run(sink);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.File, "");
    EXPECT_EQ(testutil::ListFiles(dir_), "");
  }
  {
    // Row 5 is the third item. The loader's exception must not leave MergeMessages; its text
    // arrives in r.Message.
    failRow_ = 5;
    test::TRecordingSink sink;
    const TMergeResult r = Run(sink);
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.Message, "Could not retrieve Message content !");
    EXPECT_EQ(testutil::ListFiles(dir_), "");
  }
}

// What the merge hands out is what the view showed: plain text escaped, HTML sanitized (no
// script, no handler, nothing remote, no frame of the folder), the message's own picture
// beside the page under a name of its message.
TEST_F(MergeMessagesTest, PagesAreEscapedAndSanitized) {
  texts_ = {
      {3, "Subject: Plain\r\n\r\n<b>not bold</b> <img src=x onerror=alert(1)>\r\n"},
      {4,
       "Subject: Html\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
       "--r\r\nContent-Type: text/html\r\n\r\n"
       "<p onclick=\"x()\">HTMLTEXT<img src=\"http://tracker.example/p.gif\" alt=\"remote\" "
       "onerror=\"steal()\"><script>steal()</script><iframe src=\".\"></iframe>"
       "<object data=\"~Message1.eml\"></object><img src=\"cid:pic\"></p>\r\n"
       "--r\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-ID: <pic>\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--r--\r\n"},
  };
  items_ = {{"store.dbx", 0, 3}, {"store.dbx", 0, 4}};
  test::TRecordingSink sink;
  const TMergeResult r = Run(sink);
  ASSERT_FALSE(r.Failed) << r.Message;
  ASSERT_EQ(r.Pages, 2);
  std::ifstream in(r.File, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string doc = ss.str();
  EXPECT_NE(doc.find("&lt;b&gt;not bold&lt;/b&gt; &lt;img src=x onerror=alert(1)&gt;"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("HTMLTEXT"), std::string::npos);
  // Two of these are narrower than they look. The escaped plain mail rightly contains
  // onerror=alert(1), so only the quoted form is refused, and the mail-information table uses <b>
  // itself, hence "<b>not".
  for (const char* refused : {"<b>not", "onerror=\"", "onclick", "<script", "steal()", "tracker",
                              "alt=\"remote\"", "<iframe", "<object", "~Message1"})
    EXPECT_EQ(doc.find(refused), std::string::npos) << refused << "\n" << doc;
  EXPECT_NE(doc.find("<img src=\"m4-pic.png\">"), std::string::npos) << doc;
  // '4' sorts before 'e', so the picture is listed first.
  EXPECT_EQ(testutil::ListFiles(dir_), "m4-pic.png|mergedmails.htm");
}

TEST_F(MergeMessagesTest, ReplacesAnOlderResult) {
  fs::create_directories(dir_);
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the merge starts.
  std::ofstream(dir_ + "mergedmails.htm") << "old merge, longer than nothing at all";
  items_.resize(1);
  test::TRecordingSink sink;
  const TMergeResult r = Run(sink);
  ASSERT_EQ(r.Pages, 1);
  std::ifstream in(r.File, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().find("old merge"), std::string::npos);
  EXPECT_NE(ss.str().find("line two"), std::string::npos);
}

}  // namespace
}  // namespace corvana
