// Real-world-like messages of tests/data/mail: each parses into the expected tree with only the
// log lines its flaws call for, and saves to the expected files under every save type, with the
// part choice the archive run makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "content/maildecode.h"
#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "content/viewpage.h"
#include "files_util.h"
#include "save_policy_util.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
using testutil::TScriptedPolicy;

// Reads in binary mode, so CR LF, zero bytes and the byte order mark arrive untouched. A file that
// cannot be opened gives an empty string, just like an empty file, so tests that care check the
// list of files or the size as well.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One line per node: depth, type/subtype, encoding, disposition, then its log lines.
void Describe(const TMimeMsg& n, int depth, std::string& out) {
  // Two blanks for each level show the tree's shape in one string, so a wrong parent fails the
  // comparison just as a wrong type does.
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::string(MimeTypeName(n.MimeType)) +
         "/" + std::string(MimeSubTypeName(n.MimeSubType)) + " " +
         std::string(EncodingName(n.Encoding)) + " " + std::string(DispositionName(n.Disposition));
  std::string errors = n.Errors;
  // Keeps a node on one line by writing each log line's CR LF as '|': two entries A and B come out
  // as " !A|B|". The loop ends because the replacement holds no line break.
  for (size_t p; (p = errors.find("\r\n")) != std::string::npos;) errors.replace(p, 2, "|");
  if (!errors.empty()) out += " !" + errors;
  out += "\n";
  // A node comes before its children, and they follow in message order, which is the order of the
  // lines in the expected trees.
  for (const auto& c : n.Parts) Describe(*c, depth + 1, out);
}

// Looks at the subtype alone; callers that need text test the type separately.
bool IsPlain(const TMimeMsg& p) { return p.MimeSubType == stPlain; }
// A part without a Content-Type counts as text. This is what makes messages without a MIME header
// save as Mail.txt.
bool TextLike(const TMimeMsg& p) { return p.MimeType == mtText || p.MimeType == mtUnspecified; }
// Tells whether a multipart/alternative offers the same content in the other form. It looks at
// direct children only: in nested_deep.eml the HTML sits inside a multipart/related, so the plain
// part finds no HTML sibling and both Mail.htm and Mail.txt are expected.
bool AlternativeHolds(const TMimeMsg* parent, const TMimeMsg& self, bool plain) {
  // The root has no parent, and outside an alternative the siblings are different content, so
  // leaving one out would lose text.
  if (!parent || parent->MimeType != mtMultipart || parent->MimeSubType != stAlternative)
    return false;
  for (const auto& c : parent->Parts)
    if (c.get() != &self && c->MimeType == mtText && IsPlain(*c) == plain) return true;
  return false;
}

// The part choice of the archive run for save types 5..9 (attached mails as attachments, no
// extension filters).
void ArchiveDecodeChoice(TScriptedPolicy& policy, int saveType) {
  // The lambda is stored in the policy and runs after this function has returned, so the number is
  // captured by value.
  policy.Decode = [saveType](const TMimeMsg& p) {
    // Text inside an attached message is not chosen for a page, since it goes out with that
    // message's own file, as Minutes.eml does.
    bool textish = !p.InAttachedMessage() && TextLike(p);
    // HTML is taken in any case, plain text just when no HTML sibling offers the same. The next
    // line is the mirror image for the plain-text types.
    bool web = textish && (!IsPlain(p) || !AlternativeHolds(p.Parent, p, false));
    bool text = textish && (IsPlain(p) || !AlternativeHolds(p.Parent, p, true));
    // A text part marked as an attachment is counted here and as text too, which is why notes.txt
    // of unknown_types.eml is expected from type 6 as well as from type 9. Multiparts are
    // containers and have no file of their own.
    bool att = p.Disposition == cdAttachment || (!TextLike(p) && p.MimeType != mtMultipart);
    switch (saveType) {
      case 5: return text || att;
      case 6: return text;
      case 7: return web || att;
      case 8: return web;
      case 9: return att;
      // Types 2 to 4 take all parts. Types 10 and 11 get false here, yet the table expects
      // Mail.eml from them, so that file does not hang on this choice.
      default: return saveType >= 2 && saveType <= 4;
    }
  };
}

using testutil::ListFiles;

// The names of files a save hands to the file system, as ListFiles gives them ('|' between).
std::string OnDisk(const std::string& names) {
  std::string r, name;
  // An empty list yields no names and so an empty result, which is what the rows without
  // attachments expect.
  std::stringstream ss(names);
  std::vector<std::string> v;
  while (std::getline(ss, name, '|')) v.push_back(MimeFileSystemName(name));
  // Sorted after the mapping, because the names on disk can differ from the UTF-8 ones and so can
  // their order.
  std::sort(v.begin(), v.end());
  for (auto& n : v) r += (r.empty() ? "" : "|") + n;
  return r;
}

// One message with all that is expected of it; each row becomes a test of its own through the
// instantiation near the end.
struct CorpusCase {
  // The part before the dot also names the test, so it must be unique and made of letters, digits
  // and underscores.
  const char* file;
  // The text Describe gives for the parsed message, log lines included, so an added or missing log
  // entry fails the row too.
  const char* tree;
  std::map<int, std::string> files;  // save type -> files written (sorted, '|' between)
};

// In each row the mail file types 2, 3, 4, 10 and 11 give Mail.eml, and types 5 to 9 show the part
// choice. alternative.eml has one text in two forms: type 6 takes the plain one as Mail.txt, type
// 7 the HTML one as Mail.htm, and type 9 writes nothing, as neither is an attachment.
const CorpusCase kCorpus[] = {
    {"alternative.eml",
     "multipart/alternative unspecified transfer encoding unspecified content disposition\n"
     "  text/plain quoted-printable unspecified content disposition\n"
     "  text/html base64 unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.htm"},
      {8, "Mail.htm"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"attached_message.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n"
     "  message/rfc822 unspecified transfer encoding inline\n"
     "    multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "      text/plain unspecified transfer encoding unspecified content disposition\n"
     "      application/octet-stream base64 attachment\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt|Minutes.eml"},
      {6, "Mail.txt"},
      {7, "Mail.txt|Minutes.eml"},
      {8, "Mail.txt"},
      {9, "Minutes.eml"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"bare_lf.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.txt"},
      {8, "Mail.txt"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"broken_boundary.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.txt"},
      {8, "Mail.txt"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"encoded_words.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain 8bit unspecified content disposition\n"
     "  application/msword base64 attachment\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt|Präsentation.doc"},
      {6, "Mail.txt"},
      {7, "Mail.txt|Präsentation.doc"},
      {8, "Mail.txt"},
      {9, "Präsentation.doc"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"mbox_quirks.eml",
     "text/html unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.htm"},
      {6, "Mail.htm"},
      {7, "Mail.htm"},
      {8, "Mail.htm"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"missing_closing.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n"
     "  image/png base64 attachment\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt|pic.png"},
      {6, "Mail.txt"},
      {7, "Mail.txt|pic.png"},
      {8, "Mail.txt"},
      {9, "pic.png"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"missing_headers.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.txt"},
      {8, "Mail.txt"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"nested_deep.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  multipart/alternative unspecified transfer encoding unspecified content disposition\n"
     "    text/plain unspecified transfer encoding unspecified content disposition\n"
     "    multipart/related unspecified transfer encoding unspecified content disposition\n"
     "      text/html unspecified transfer encoding unspecified content disposition\n"
     "      image/png base64 unspecified content disposition\n"
     "  application/zip base64 unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.htm|Mail.txt|extras.zip|image.png"},
      {6, "Mail.htm|Mail.txt"},
      {7, "Mail.htm|Mail.txt|extras.zip|image.png"},
      {8, "Mail.htm|Mail.txt"},
      {9, "extras.zip|image.png"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"no_empty_line.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.txt"},
      {8, "Mail.txt"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"plain_crlf.eml",
     "text/plain quoted-printable unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt"},
      {6, "Mail.txt"},
      {7, "Mail.txt"},
      {8, "Mail.txt"},
      {9, ""},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"related_mixed.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  multipart/related unspecified transfer encoding unspecified content disposition\n"
     "    text/html 7bit unspecified content disposition\n"
     "    image/gif base64 inline\n"
     "  application/pdf base64 attachment\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.htm|Mail.txt|invoice.pdf|logo.gif"},
      {6, "Mail.htm|Mail.txt"},
      {7, "Mail.htm|Mail.txt|invoice.pdf|logo.gif"},
      {8, "Mail.htm|Mail.txt"},
      {9, "invoice.pdf|logo.gif"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"unknown_types.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/unknown MIME subtype unknown transfer encoding unspecified content disposition !Error on reading content-transfer-encoding|Unknown multipart subtype (\"x-vcard-like\")|\n"
     "  image/unknown MIME subtype unspecified transfer encoding unknown content disposition !Error on reading content-disposition|Unknown multipart subtype (\"x-portable-thing\")|\n"
     "  text/plain unspecified transfer encoding attachment\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt|notes.txt|thing.ppt"},
      {6, "Mail.txt|notes.txt"},
      {7, "Mail.txt|notes.txt|thing.ppt"},
      {8, "Mail.txt|notes.txt"},
      {9, "notes.txt|thing.ppt"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
    {"uuencode.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n"
     "  unknown MIME type/unknown MIME subtype uuencode attachment !Unknown message type (\"unknown MIME type\")|\n",
     {{2, "Mail.eml"},
      {3, "Mail.eml"},
      {4, "Mail.eml"},
      {5, "Mail.txt|data.zip"},
      {6, "Mail.txt"},
      {7, "Mail.txt|data.zip"},
      {8, "Mail.txt"},
      {9, "data.zip"},
      {10, "Mail.eml"},
      {11, "Mail.eml"}}},
};

// Gives each row a directory of its own, so that rows can run side by side without seeing each
// other's files, and removes it afterwards even when a check has failed.
class MimeCorpus : public ::testing::TestWithParam<CorpusCase> {
protected:
  // The directory is made here and not in a constructor because a failed ASSERT has to leave the
  // function, which a constructor does not allow.
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mimecorpus-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Files() const { return ListFiles(dir); }
  std::string dir;
};

// Parses the message once to compare its tree, then saves it under each type of the row, twice:
// the first save must give the expected files, the second must find nothing to write.
TEST_P(MimeCorpus, ParsesAndSaves) {
  const CorpusCase& c = GetParam();
  const std::string text = ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/mail/" + c.file);
  // A missing test file reads as an empty string, and that would otherwise show up as a confusing
  // tree mismatch.
  ASSERT_FALSE(text.empty()) << c.file;
  TMimeMsg m(text);
  std::string tree;
  Describe(m, 0, tree);
  EXPECT_EQ(tree, c.tree) << c.file;
  for (const auto& [type, expected] : c.files) {
    // Starts each save type with an empty directory. Files left by the type before would otherwise
    // be counted as its own, or be found identical and not written.
    fs::remove_all(dir);
    fs::create_directory(dir);
    // Parsed again for each type, so that nothing an earlier save left in the tree can affect this
    // one.
    TMimeMsg msg(text);
    TScriptedPolicy policy;
    ArchiveDecodeChoice(policy, type);
    // The saver is given a pointer to the policy, so the policy must live as long as the saver;
    // handlers set on it further down still take effect.
    TMimeSaver saver({.StampFileDate = true}, &policy);
    std::vector<std::string> errors;
    // Collects failures instead of letting them pass unseen. None of these messages may cause one,
    // not even those with log lines in their tree.
    policy.OnError = [&](const TMimeMsg&, const std::string&, const std::exception& e,
                         std::string&) {
      errors.push_back(e.what());
      return false;
    };
    // The number is turned into a save type by lookup and the result is used without a test, so
    // the table may hold just numbers that name one.
    saver.SaveAs(msg, dir + "/Mail.eml", *SaveTypeFromNumber(type));
    EXPECT_TRUE(errors.empty()) << c.file << " " << type;
    EXPECT_EQ(Files(), OnDisk(expected)) << c.file << " save type " << type;
    // A mail file with its attachments must be the input byte for byte, with nothing rebuilt from
    // the parsed tree.
    if (type == stMailWithAttachments) {
      EXPECT_EQ(ReadFile(dir + "/Mail.eml"), text) << c.file;
    }
    // A second save finds every file identical (save type 4's empty file too).
    int written = 0;
    // Replaces nothing set before: up to here the test did not listen for saved files. A report
    // without a name stands for no file and is not counted as a write.
    policy.OnSaved = [&](const TMimeMsg&, const std::string& name, bool w) {
      written += w && !name.empty();
    };
    // Parts saved as files of their own are reported through a second handler, so both have to be
    // counted to cover the save.
    policy.OnPartSaved = [&](const TMimeMsg&, const std::string&, bool w) { written += w; };
    // Uses the same message and saver again, which also shows that a save leaves the parsed
    // message fit for another one.
    saver.SaveAs(msg, dir + "/Mail.eml", *SaveTypeFromNumber(type));
    EXPECT_EQ(written, 0) << c.file << " " << type;
    EXPECT_EQ(Files(), OnDisk(expected)) << c.file << " save type " << type << " (again)";
  }
}

// What some of the written files hold.
const std::string kBom = "\xEF\xBB\xBF";
// The expected HTML pages start with this line, while the plain text pages start with the byte
// order mark.
const std::string kMeta = "<meta charset=\"utf-8\">\r\n";

// Checks bytes rather than names: for each row one file is saved and compared in full, so charset
// conversion, transfer decoding, line ends and the page frame are all covered.
TEST(MimeCorpusContent, WrittenFiles) {
  struct Check {
    const char* file;
    int type;
    // The name in UTF-8. It goes through MimeFileSystemName before the file is opened, as the save
    // may have used another form on disk.
    const char* output;
    // A std::string and not a char pointer, since the decoded data holds zero bytes at which a
    // pointer's text would end.
    std::string content;
  } checks[] = {
      // Pages are UTF-8 and say so; a part's content ends before the delimiter's line break.
      // The web page holds all of the text: the plain footer after the HTML part too.
      {"related_mixed.eml", 7, "Mail.htm",
       kMeta + "<html><body><div><img src=\"logo.gif\"><p>Thank you.</p>\r\n</div>\r\n" +
           PlainTextBodyHtml("Terms and conditions apply.", false, false) + "</body></html>\r\n"},
      {"related_mixed.eml", 9, "logo.gif",
       [] {
         std::string gif;
         // The expected picture is decoded from base64 on the spot, as its bytes include zeros and
         // would be clumsy as a literal.
         DecodeBase64(std::string_view("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"),
                      gif);
         return gif;
       }()},
      {"uuencode.eml", 9, "data.zip",
       [] {
         // Four fixed bytes and then the values 0 to 39. The zero among them shows that the
         // decoded block is written by length and not up to the first zero.
         std::string z = "PK\x03\x04";
         for (int i = 0; i < 40; ++i) z += static_cast<char>(i);
         return z;
       }()},
      {"uuencode.eml", 6, "Mail.txt",
       kBom + "Here is the archive you asked for.\r\n\r\n\r\nFrank\r\n"},
      {"encoded_words.eml", 9, "Pr\xC3\xA4sentation.doc", "\xd0\xcf\x11\xe0 fake doc"},
      {"alternative.eml", 6, "Mail.txt",
       kBom + "The report is ready.\r\nRegards, Andr\xC3\xA9\r\n"},
      {"plain_crlf.eml", 6, "Mail.txt",
       kBom +
           "Hi Bob,\r\n\r\nshall we meet at the caf\xC3\xA9 on Friday at noon? The menu says \"soupe =\r\ndu "
           "jour\".\r\n\r\nAnn\r\n"},
      {"nested_deep.eml", 7, "Mail.htm",
       kMeta +
           "<html><body><div><img src=\"image.png\"><p>Newsletter</p>\r\n</div></body></html>\r\n"},
      // Without the image written, its reference is taken out.
      {"nested_deep.eml", 8, "Mail.htm",
       kMeta + "<html><body><div><p>Newsletter</p>\r\n</div></body></html>\r\n"},
      {"no_empty_line.eml", 6, "Mail.txt",
       kBom +
           "From: ivan@example.com\r\nSubject: no body separator\r\nDate: Tue, 11 Mar 2003 08:00:00 +0100\r\n"},
  };
  for (const auto& c : checks) {
    char tmpl[] = "/tmp/mimecorpus-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    TMimeMsg m(ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/mail/" + c.file));
    TScriptedPolicy policy;
    ArchiveDecodeChoice(policy, c.type);
    // The saver lives for this one statement; the policy and the message are named variables and
    // outlast it.
    TMimeSaver({}, &policy).SaveAs(m, std::string(tmpl) + "/Mail.eml", *SaveTypeFromNumber(c.type));
    EXPECT_EQ(ReadFile(std::string(tmpl) + "/" + MimeFileSystemName(c.output)), c.content)
        << c.file << " " << c.type;
    fs::remove_all(tmpl);
  }
}

// Crafted messages, one for each way a save used to lose or garble text: the saved text of
// save types 3 (text-only mail file), 6 (text page) and 7 (web page with attachments), and the
// files of type 9 (attachments only), as the save hands them to the file system.
TEST(MimeCrafted, SavedTextAndFiles) {
  // All rows begin with this header, on which the mail information block compared at the end of
  // the loop depends. The recipient list and the date both hold a comma, and just the first of
  // them may be split there.
  const std::string hdr =
      "From: a@example.com\r\nTo: b@example.com, c@example.com\r\nSubject: s\r\n"
      "Date: Sun, 09 Sep 2001 03:46:40 +0200\r\n";
  // Ends with the empty line, so a row goes on directly with its first delimiter.
  const std::string mixed =
      hdr + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Seventy multiparts, each the first part of the one before, with a single text at the bottom.
  // The count has to stay above kMaxMimeDepth, or the search for the limit's delimiter below finds
  // nothing and substr throws.
  std::string deep = hdr;
  for (int i = 0; i < 70; ++i)
    deep += "Content-Type: multipart/mixed; boundary=d" + std::to_string(i) + "x\r\n\r\n--d" +
            std::to_string(i) + "x\r\n";
  deep += "Content-Type: text/plain\r\n\r\ndeep text\r\n";
  // Below the nesting limit the part is kept whole, as text.
  const std::string deepRaw =
      deep.substr(deep.find("--d" + std::to_string(kMaxMimeDepth) + "x\r\n"));
  // A text-only mail file closes what the message left open: it adds a closing delimiter and an
  // empty line for each multipart that was opened, innermost first, from kMaxMimeDepth - 1 down to
  // 0. The deeper ones were kept as text and get none.
  std::string deepText3 = deep;
  for (int i = kMaxMimeDepth - 1; i >= 0; --i)
    deepText3 += "--d" + std::to_string(i) + "x--\r\n\r\n";
  // Thirty times one character in its three percent-encoded UTF-8 bytes, which makes a file name
  // of 90 bytes before the extension. The second string holds the same bytes decoded, as the
  // expected name.
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "%E6%96%87";
  std::string cjkUtf8;
  for (int i = 0; i < 30; ++i) cjkUtf8 += "\xE6\x96\x87";

  // The type 3 file is written anew where something changes: a part left out keeps its header and
  // loses its content, a uuencoded block goes altogether, delimiters get CR LF, and a closed
  // multipart is followed by an empty line. The pages of types 6 and 7 are given without the byte
  // order mark, which the comparisons add.
  struct Row {
    const char* name;
    std::string text;
    std::string t3;  // type 3 file ("" = the message as it stands)
    std::string t6;  // type 6: Mail.txt
    std::string t7;  // type 7: files, then the page after '#'
    std::string t9;  // type 9: files, then the first file's bytes after '#' when given
    int errors = 0;  // errors the policy hears of for each of types 6, 7 and 9
  } rows[] = {
      {"word begin, line endless", hdr + "\r\nWe begin at noon.\r\nendless fun\r\n", "",
       "We begin at noon.\r\nendless fun\r\n", "Mail.txt#We begin at noon.\r\nendless fun\r\n", ""},
      {"text around uuencode", hdr + "\r\nsee\r\nbegin 644 hi.txt\r\n#:&DA\r\n`\r\nend\r\nbye\r\n",
       hdr + "\r\nsee\r\nbye\r\n", "see\r\nbye\r\n", "Mail.txt|hi.txt#see\r\nbye\r\n",
       "hi.txt#hi!"},
      {"part without header", mixed + "--b\r\n\r\nfirst paragraph\r\n\r\nsecond\r\n--b--\r\n",
       mixed + "--b\r\n\r\nfirst paragraph\r\n\r\nsecond\r\n--b--\r\n\r\n",
       "first paragraph\r\n\r\nsecond", "Mail.txt#first paragraph\r\n\r\nsecond", ""},
      {"boundary matches nothing",
       mixed + "--other\r\nContent-Type: text/plain\r\n\r\nlost?\r\n--other--\r\n", "",
       "--other\r\nContent-Type: text/plain\r\n\r\nlost?\r\n--other--\r\n",
       "Mail.txt#--other\r\nContent-Type: text/plain\r\n\r\nlost?\r\n--other--\r\n", ""},
      {"attached message and report",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nouter\r\n"
           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
           "--i\r\nContent-Type: text/plain\r\n\r\ninner\r\n--i\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--i--\r\n"
           "--b\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.0.0\r\n--b--\r\n",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nouter\r\n"
           "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
           "--i\r\nContent-Type: text/plain\r\n\r\ninner\r\n--i\r\nContent-Type: image/gif\r\n\r\n--i--\r\n\r\n"
           "--b\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.0.0\r\n--b--\r\n\r\n",
       "outer", "Mail.txt|in.eml|message.txt#outer", "in.eml|message.txt"},
      {"commented MIME-Version",
       hdr +
           "MIME-Version: 1.0 (produced by (a) mailer)\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBE\r\n--b--\r\n",
       hdr +
           "MIME-Version: 1.0 (produced by (a) mailer)\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n--b--\r\n\r\n",
       "body", "Mail.txt|a.pdf#body", "a.pdf#%PD"},
      {"delimiters with bare LF",
       mixed +
           "--b\nContent-Type: text/plain\r\n\r\nbody\n--b\nContent-Type: text/plain; name=a.txt\r\n"
           "Content-Disposition: attachment\r\n\r\nA\n--b--\n",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\n--b\r\nContent-Type: text/plain; name=a.txt\r\n"
           "Content-Disposition: attachment\r\n\r\nA\n--b--\r\n\r\n",
       "body", "Mail.txt|a.txt#body", "a.txt#A"},
      {"x-uuencode part",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n--b\r\nContent-Type: application/octet-stream; name=hi.txt\r\n"
           "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 hi.txt\r\n#:&DA\r\n`\r\nend\r\n--b--\r\n",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n--b\r\nContent-Type: application/octet-stream; name=hi.txt\r\n"
           "Content-Transfer-Encoding: x-uuencode\r\n\r\n--b--\r\n\r\n",
       "see", "Mail.txt|hi.txt#see", "hi.txt#hi!"},
      {"date with a comma", hdr + "X-Info: 1\r\n\r\nbody\r\n", "", "body\r\n", "Mail.txt#body\r\n",
       ""},
      {"names",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"=?utf-8?Q?caf=C3=A9.pdf?=\"\r\n\r\nP\r\n"
           "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''" +
           cjk +
           ".pdf\r\n\r\nQ\r\n"
           "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
           "filename=\"=?utf-8?Q?e=1Bsc=7F=C2=9F.pdf?=\"\r\n\r\nR\r\n--b--\r\n",
       mixed +
           "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"=?utf-8?Q?caf=C3=A9.pdf?=\"\r\n\r\n"
           "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''" +
           cjk +
           ".pdf\r\n\r\n"
           "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
           "filename=\"=?utf-8?Q?e=1Bsc=7F=C2=9F.pdf?=\"\r\n\r\n--b--\r\n\r\n",
       "body", "Mail.txt|caf\xC3\xA9.pdf|e_sc__.pdf|" + cjkUtf8 + ".pdf#body",
       "caf\xC3\xA9.pdf|e_sc__.pdf|" + cjkUtf8 + ".pdf"},
      {"nested too deep", deep, deepText3, deepRaw, "Mail.txt#" + deepRaw, "", 1},
  };
  for (const Row& row : rows) {
    char tmpl[] = "/tmp/mimecrafted-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Runs one save from scratch in an emptied directory and hands back the names reported as
    // written and the number of errors. It also checks that the reported names match what is
    // really on disk, so the comparisons below can rely on them.
    auto save = [&](TSaveType type, std::string& files, int& errors) {
      fs::remove_all(dir);
      fs::create_directory(dir);
      TMimeMsg m(row.text);
      TScriptedPolicy policy;
      ArchiveDecodeChoice(policy, type);
      std::vector<std::string> names;
      policy.OnPartSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
        // Cuts off the directory and the slash after it, leaving the bare name the table uses.
        if (written) names.push_back(name.substr(dir.size() + 1));
      };
      policy.OnSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
        if (written) names.push_back(name.substr(dir.size() + 1));
      };
      // The handler below counts into the caller's variable, which is used again for the next save
      // and so must start from zero.
      errors = 0;
      policy.OnError = [&](const TMimeMsg&, const std::string&, const std::exception&,
                           std::string&) {
        ++errors;
        return false;
      };
      TMimeSaver({}, &policy).SaveAs(m, dir + "/Mail.eml", type);
      // The order in which files are written does not matter. In byte order capitals come before
      // small letters, so Mail.txt stands ahead of the attachments in these rows and is the first
      // name when the page is read below.
      std::sort(names.begin(), names.end());
      files.clear();
      for (auto& n : names) files += (files.empty() ? "" : "|") + n;
      EXPECT_EQ(ListFiles(dir), OnDisk(files)) << row.name << " " << type;
    };
    // Cuts a table entry at its first '#': "hi.txt#hi!" gives the names "hi.txt" and the content
    // "hi!". Without a '#' the content is empty.
    auto split = [](const std::string& v) {
      size_t h = v.find('#');
      return std::make_pair(v.substr(0, h),
                            h == std::string::npos ? std::string() : v.substr(h + 1));
    };
    std::string files;
    int errors = 0;
    save(stMailTextOnly, files, errors);
    // An empty t3 means the message has nothing to take out and must come back exactly as it was
    // given.
    EXPECT_EQ(ReadFile(dir + "/Mail.eml"), row.t3.empty() ? row.text : row.t3) << row.name;
    // Each call empties the directory first, so the files have to be compared before the next save
    // is run.
    save(stTextPreferred, files, errors);
    EXPECT_EQ(ReadFile(dir + "/Mail.txt"), kBom + row.t6) << row.name;
    EXPECT_EQ(errors, row.errors) << row.name << " 6";
    save(stWebPreferredWithAttachments, files, errors);
    auto [files7, page7] = split(row.t7);
    EXPECT_EQ(files, files7) << row.name;
    // Reads the first of the reported names, which is the page.
    EXPECT_EQ(ReadFile(dir + "/" + MimeFileSystemName(files.substr(0, files.find('|')))),
              kBom + page7)
        << row.name;
    EXPECT_EQ(errors, row.errors) << row.name << " 7";
    save(stAttachmentsOnly, files, errors);
    auto [files9, first9] = split(row.t9);
    EXPECT_EQ(files, files9) << row.name;
    // Where the row gives no bytes there is nothing to compare: the attached message and the PDF
    // names are checked by name alone.
    if (!first9.empty())
      EXPECT_EQ(ReadFile(dir + "/" + MimeFileSystemName(files.substr(0, files.find('|')))), first9)
          << row.name;
    EXPECT_EQ(errors, row.errors) << row.name << " 9";

    // Pages carry the mail information with the date on one line and one address a line.
    fs::remove_all(dir);
    fs::create_directory(dir);
    TMimeMsg info(row.text);
    TScriptedPolicy policy;
    // Still the choice of type 6, so the text after the information block must be the same t6 as
    // before.
    ArchiveDecodeChoice(policy, stTextPreferred);
    TMimeSaver({.AddMailInfo = true}, &policy).SaveAs(info, dir + "/Mail.eml", stTextPreferred);
    // The block all rows must start with. The two recipients stand on a line each, while the comma
    // after "Sun" must not break the date.
    const std::string block = std::string(48, '=') +
                              "\r\nSubject: s\r\n\r\nFrom: a@example.com\r\nTo: b@example.com\r\n"
                              "c@example.com\r\nDate: Sun, 09 Sep 2001 03:46:40 +0200\r\n" +
                              std::string(48, '=') + "\r\n\r\n";
    EXPECT_EQ(ReadFile(dir + "/Mail.txt"), kBom + block + row.t6) << row.name;
    fs::remove_all(dir);
  }
}

// A part that cannot be decoded (a uuencoded part without its "begin" line) is reported and
// left out; the rest of the message is written, and an empty uuencoded part is an empty file.
// A save of decoded parts that made nothing of a message with text says so.
TEST(MimeCrafted, FailuresFreeDecodedDataAndAreReported) {
  // Four parts with different fates: a text, a good base64 attachment, a uuencoded one without a
  // "begin" line and a uuencoded one with no content at all.
  const std::string text =
      "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--b\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBE\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=broken.bin\r\n"
      "Content-Transfer-Encoding: x-uuencode\r\n\r\nno begin line\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=empty.bin\r\n"
      "Content-Transfer-Encoding: x-uuencode\r\n\r\n\r\n"
      "--b--\r\n";
  char tmpl[] = "/tmp/mimecrafted-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The second round asks for the parts before the save. The outcome has to be the same whether
  // the tree was already read or is first needed by the saver.
  for (bool partsMadeBefore : {false, true}) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    TMimeMsg m(text);
    if (partsMadeBefore) EXPECT_EQ(m.PartCount(), 4);
    TScriptedPolicy policy;
    ArchiveDecodeChoice(policy, stTextPreferredWithAttachments);
    std::vector<std::string> errors;
    policy.OnError = [&](const TMimeMsg&, const std::string&, const std::exception& e,
                         std::string&) {
      errors.push_back(e.what());
      return false;
    };
    TMimeSaver saver({}, &policy);
    // The failure of one part reaches the policy through OnError and must not leave SaveAs, or the
    // parts after it would not be written.
    EXPECT_NO_THROW(saver.SaveAs(m, dir + "/Mail.eml", stTextPreferredWithAttachments));
    // broken.bin is missing from the list, with no empty or half-written file in its place, while
    // empty.bin behind it is there.
    EXPECT_EQ(ListFiles(dir), OnDisk("Mail.txt|a.pdf|empty.bin"));
    // The four base64 characters JVBE stand for 9, 21, 1 and 4, which pack into the three bytes
    // 37, 80 and 68: "%PD".
    EXPECT_EQ(ReadFile(dir + "/a.pdf"), "%PD");
    // A missing file would read as empty too; the list above is what proves that this one exists.
    EXPECT_EQ(ReadFile(dir + "/empty.bin"), "");
    // Must stop the test when it fails, since the next line uses the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken.bin"), std::string::npos) << errors[0];
  }

  TMimeMsg plain("Subject: s\r\n\r\nsome text\r\n");
  TScriptedPolicy policy;
  // Refuses every part, so a save to a text page has nothing to write although the message holds
  // text.
  policy.Decode = [](const TMimeMsg&) { return false; };
  std::vector<std::string> errors;
  // This error concerns the whole message: the sender is the message itself, the stream is empty
  // and the name is the one given to SaveAs.
  policy.OnError = [&](const TMimeMsg& sender, const std::string& stream, const std::exception& e,
                       std::string& name) {
    EXPECT_EQ(&sender, &plain);
    EXPECT_EQ(stream, "");
    EXPECT_EQ(name, dir + "/Mail.eml");
    errors.push_back(e.what());
    return true;  // not a failed write: no retry is made
  };
  TMimeSaver saver({}, &policy);
  saver.SaveAs(plain, dir + "/Mail.eml", stTextPreferred);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Nothing of the message was saved"), std::string::npos) << errors[0];
  saver.SaveAs(plain, dir + "/Mail.eml", stAttachmentsOnly);  // no attachment: nothing to save
  // The count has not moved: a message without attachments is no failure for the attachments-only
  // type, unlike the text lost above.
  EXPECT_EQ(errors.size(), 1u);
  fs::remove_all(dir);
}

// Makes one test per row and names it after the message file. gtest does not accept a dot in such
// a name, so "plain_crlf.eml" becomes "plain_crlf", and a failure names the message it belongs to.
INSTANTIATE_TEST_SUITE_P(Mail, MimeCorpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// The archive's web page holds every text of the message as the view shows it: read back with
// Python's html.parser, its text holds each text part (forwarded messages and flowed text
// too), and each picture it shows is a file the save wrote, with the picture's bytes.
TEST(MimeArchivePages, EveryTextOnTheWebPage) {
  // Tries the very import the script needs, so a machine without Python or without that module
  // skips the test and does not fail it.
  if (std::system("python3 -c 'import html.parser' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3 here";
  // One script serves all rows and is removed after the last of them.
  const std::string scriptPath = fs::temp_directory_path().string() + "/archivepage_read.py";
  // The stream is a temporary and closes at the end of this statement, so the script is complete
  // on disk before Python reads it. It prints one line for each image source and one for each run
  // of text, with the blanks in it shrunk to one.
  std::ofstream(scriptPath) << "import sys\n"
                               "from html.parser import HTMLParser\n"
                               "class P(HTMLParser):\n"
                               "    def handle_starttag(self, tag, attrs):\n"
                               "        for k, v in attrs:\n"
                               "            if tag == 'img' and k == 'src': print('IMG', v)\n"
                               "    def handle_data(self, data):\n"
                               "        print('TEXT', ' '.join(data.split()))\n"
                               "P().feed(open(sys.argv[1], encoding='utf-8').read())\n";
  const std::string hdr =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: Page check\r\n"
      "Date: Sun, 09 Sep 2001 03:46:40 +0200\r\nMIME-Version: 1.0\r\n";
  // The page is read by a parser that does not open pictures, so the bytes just have to be
  // recognisable and survive the way through base64.
  const std::string png = "\x89PNG\r\n\x1a\n-picture-bytes";
  std::string png64;
  {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Packs three bytes into four characters of six bits each. The 22 bytes here make seven full
    // groups and one left-over byte, so the last group is two characters and two '=' and the
    // result has 32 characters.
    for (size_t i = 0; i < png.size(); i += 3) {
      // char may be signed, and a byte of 0x80 or more would then be negative; the cast keeps its
      // sign bits out of the other bytes of the group.
      uint32_t v = static_cast<unsigned char>(png[i]) << 16;
      if (i + 1 < png.size()) v |= static_cast<unsigned char>(png[i + 1]) << 8;
      if (i + 2 < png.size()) v |= static_cast<unsigned char>(png[i + 2]);
      png64 += kAlphabet[(v >> 18) & 63];
      png64 += kAlphabet[(v >> 12) & 63];
      png64 += i + 1 < png.size() ? kAlphabet[(v >> 6) & 63] : '=';
      png64 += i + 2 < png.size() ? kAlphabet[v & 63] : '=';
    }
  }
  // The texts are searched one after the other, so their order in the row is part of the check. In
  // the picture row the remote image must be replaced by the notice at the top, which leaves
  // pic.png as the one picture.
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> texts;  // in the page's text, in this order
    int pictures7 = 0;               // pictures shown with type 7 (none are written with 8)
  } rows[] = {
      {"footer part after the HTML",
       hdr + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
             "--b\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
             "--a\r\nContent-Type: text/plain\r\n\r\nthe offer\r\n"
             "--a\r\nContent-Type: text/html\r\n\r\n<p>the <b>offer</b></p>\r\n--a--\r\n"
             "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline\r\n\r\n"
             "-- \r\nlist footer: unsubscribe\r\n--b--\r\n",
       {"Page check", "offer", "list footer: unsubscribe"}},
      {"text, picture, text",
       hdr +
           "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
           "--a\r\nContent-Type: text/plain\r\n\r\nbefore after\r\n"
           "--a\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
           "--m\r\nContent-Type: text/html\r\n\r\n<p>before the picture</p>"
           "<img src=\"http://tracker.example/p.gif\">\r\n"
           "--m\r\nContent-Type: image/png; name=pic.png\r\nContent-Disposition: inline; "
           "filename=pic.png\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           png64 +
           "\r\n--m\r\nContent-Type: text/html\r\n\r\n<p>after the picture</p>\r\n--m--\r\n"
           "--a--\r\n",
       {"1 remote image was left out of this message.", "Page check", "before the picture",
        "after the picture"},
       1},
      {"forwarded message inline",
       hdr + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
             "--b\r\nContent-Type: text/html\r\n\r\n<p>see the forwarded mail</p>\r\n"
             "--b\r\nContent-Type: message/rfc822\r\n\r\n"
             "From: c@example.com\r\nSubject: The inner subject\r\n"
             "Content-Type: text/plain\r\n\r\nthe inner body\r\n--b--\r\n",
       {"see the forwarded mail", "The inner subject", "the inner body"}},
      {"flowed text",
       hdr + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
             "--b\r\nContent-Type: text/html\r\n\r\n<p>intro</p>\r\n"
             "--b\r\nContent-Type: text/plain; format=flowed\r\n\r\n"
             "a long line that the \r\nsender wrapped\r\n--b--\r\n",
       {"intro", "a long line that the sender wrapped"}},
  };
  for (const Row& row : rows) {
    // Type 7 writes the pictures beside the page, type 8 writes the page alone. The same texts
    // must be on both.
    for (int type : {7, 8}) {
      // The checks below run in two nested loops; this adds the row and the type to any failure
      // message.
      SCOPED_TRACE(std::string(row.name) + " type " + std::to_string(type));
      char tmpl[] = "/tmp/archivepage-XXXXXX";
      ASSERT_NE(::mkdtemp(tmpl), nullptr);
      const std::string dir = tmpl;
      TMimeMsg m(row.text);
      TScriptedPolicy policy;
      ArchiveDecodeChoice(policy, type);
      // The mail information puts the subject on the page, which is why rows expect "Page check"
      // in front of the body.
      TMimeSaver({.AddMailInfo = true}, &policy)
          .SaveAs(m, dir + "/Mail.eml", *SaveTypeFromNumber(type));
      // Stops here if there is no page, since the script would otherwise fail on a missing file
      // and say less about the cause.
      ASSERT_TRUE(fs::exists(dir + "/Mail.htm"));
      FILE* pipe = ::popen(("python3 " + scriptPath + " '" + dir + "/Mail.htm'").c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::string out;
      char buf[4096];
      // Reads until nothing more comes, so output longer than the buffer is taken in pieces and
      // kept whole.
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
      // Zero means that Python ran to its end. A page that is not valid UTF-8 makes the script
      // fail, and that shows here.
      ASSERT_EQ(::pclose(pipe), 0);
      std::string text;
      int pictures = 0;
      std::stringstream lines(out);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TEXT ", 0) == 0) {
          // Drops the five characters of the mark and joins the runs with one blank, so text
          // divided by tags can still be found as a phrase.
          text += line.substr(5) + " ";
        } else if (line.rfind("IMG ", 0) == 0) {
          ++pictures;
          const std::string file = dir + "/" + line.substr(4);
          // A slash in the source would mean a path or a remote address. The picture must be named
          // by its bare file name, so that the page works wherever its directory is moved.
          EXPECT_EQ(line.find('/', 4), std::string::npos) << line;
          EXPECT_TRUE(fs::is_regular_file(file)) << line;
          // Compares with the bytes before encoding: the right name is not enough, the content
          // must have come through as well.
          EXPECT_EQ(ReadFile(file), png) << line;
        }
      }
      // Each search begins behind the last hit, so a text that is on the page but too early is not
      // found. After a miss the position stays, and the texts that follow are still tested.
      size_t at = 0;
      for (const std::string& t : row.texts) {
        const size_t found = text.find(t, at);
        EXPECT_NE(found, std::string::npos) << "'" << t << "' in: " << text;
        if (found != std::string::npos) at = found + t.size();
      }
      // With type 8 no picture is written, so none may be shown either; a reference left in the
      // page would point at nothing.
      EXPECT_EQ(pictures, type == 7 ? row.pictures7 : 0) << out;
      fs::remove_all(dir);
    }
  }
  ::unlink(scriptPath.c_str());
}

// A page of plain text holds every inline text part in order, as text (not HTML).
TEST(MimeArchivePages, EveryPlainTextPartOnTheTextPage) {
  // Two plain parts with a picture between them, the second in another charset and encoding. The
  // angle brackets in the first would change if it were treated as HTML on the way.
  const std::string text =
      "Subject: two\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nfirst <part>\r\n"
      "--b\r\nContent-Type: image/gif; name=x.gif\r\n\r\nGIF89a\r\n"
      "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Disposition: inline\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nfooter caf=E9\r\n--b--\r\n";
  // The four types that write a page. With no HTML in the message, the web types fall back to the
  // plain parts and must give the same page.
  for (int type : {5, 6, 7, 8}) {
    char tmpl[] = "/tmp/archivetext-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    TMimeMsg m(text);
    TScriptedPolicy policy;
    ArchiveDecodeChoice(policy, type);
    TMimeSaver({}, &policy).SaveAs(m, dir + "/Mail.eml", *SaveTypeFromNumber(type));
    // The line break before a delimiter is not part of the content, so the CR LF between the two
    // texts is put in by the save and none follows the last. The byte E9 becomes the two UTF-8
    // bytes C3 A9.
    EXPECT_EQ(ReadFile(dir + "/Mail.txt"), kBom + "first <part>\r\nfooter caf\xC3\xA9") << type;
    EXPECT_FALSE(fs::exists(dir + "/Mail.htm")) << type;
    // Just types 5 and 7 write attachments next to the page; the picture between the texts must
    // not part them or leave a mark on the page.
    if (type == 5 || type == 7) EXPECT_EQ(ReadFile(dir + "/x.gif"), "GIF89a") << type;
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace corvana
