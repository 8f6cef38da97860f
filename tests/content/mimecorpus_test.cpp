// Real-world-like messages of tests/data/mail: each parses into the expected tree with only the
// log lines its flaws call for, and saves to the expected files under every save type, with the
// part choice the archive run makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "content/maildecode.h"
#include "content/mime.h"
#include "content/mimedecl.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One line per node: depth, type/subtype, encoding, disposition, then its log lines.
void Describe(const TMimeMsg& n, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::string(MimeTypeName(n.MimeType)) + "/" +
         std::string(MimeSubTypeName(n.MimeSubType)) + " " + std::string(EncodingName(n.Encoding)) + " " +
         std::string(DispositionName(n.Disposition));
  std::string errors = n.Errors;
  for (size_t p; (p = errors.find("\r\n")) != std::string::npos;) errors.replace(p, 2, "|");
  if (!errors.empty()) out += " !" + errors;
  out += "\n";
  for (const auto& c : n.Parts) Describe(*c, depth + 1, out);
}

bool IsPlain(const TMimeMsg& p) { return p.MimeSubType == stPlain; }
bool TextLike(const TMimeMsg& p) { return p.MimeType == mtText || p.MimeType == mtUnspecified; }
bool AlternativeHolds(const TMimeMsg* parent, const TMimeMsg& self, bool plain) {
  if (!parent || parent->MimeType != mtMultipart || parent->MimeSubType != stAlternative) return false;
  for (const auto& c : parent->Parts)
    if (c.get() != &self && c->MimeType == mtText && IsPlain(*c) == plain) return true;
  return false;
}

// The part choice of the archive run for save types 5..9 (attached mails as attachments, no
// extension filters).
void ArchiveDecodeHook(TMimeMsg& m, int saveType) {
  m.OnDecodePart = [saveType](TMimeMsg& p, bool& decode) {
    bool textish = !p.InAttachedMessage() && TextLike(p);
    bool web = textish && (!IsPlain(p) || !AlternativeHolds(p.Parent, p, false));
    bool text = textish && (IsPlain(p) || !AlternativeHolds(p.Parent, p, true));
    bool att = p.Disposition == cdAttachment ||
               (!TextLike(p) && p.MimeType != mtMultipart);
    switch (saveType) {
      case 5: decode = text || att; break;
      case 6: decode = text; break;
      case 7: decode = web || att; break;
      case 8: decode = web; break;
      case 9: decode = att; break;
      default: decode = saveType >= 2 && saveType <= 4;
    }
  };
}

struct CorpusCase {
  const char* file;
  const char* tree;
  std::map<int, std::string> files;  // save type -> files written (sorted, '|' between)
};

const CorpusCase kCorpus[] = {
    {"alternative.eml",
     "multipart/alternative unspecified transfer encoding unspecified content disposition\n"
     "  text/plain quoted-printable unspecified content disposition\n"
     "  text/html base64 unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.htm"}, {8, "Mail.htm"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"attached_message.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n"
     "  message/rfc822 unspecified transfer encoding inline\n"
     "    multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "      text/plain unspecified transfer encoding unspecified content disposition\n"
     "      application/octet-stream base64 attachment\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt|Minutes.eml"}, {6, "Mail.txt"}, {7, "Mail.txt|Minutes.eml"}, {8, "Mail.txt"}, {9, "Minutes.eml"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"bare_lf.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.txt"}, {8, "Mail.txt"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"broken_boundary.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"encoded_words.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain 8bit unspecified content disposition\n"
     "  application/msword base64 attachment\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt|Präsentation.doc"}, {6, "Mail.txt"}, {7, "Mail.txt|Präsentation.doc"}, {8, "Mail.txt"}, {9, "Präsentation.doc"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"mbox_quirks.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.txt"}, {8, "Mail.txt"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"missing_closing.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n"
     "  image/png base64 attachment\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt|pic.png"}, {6, "Mail.txt"}, {7, "Mail.txt|pic.png"}, {8, "Mail.txt"}, {9, "pic.png"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"missing_headers.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.txt"}, {8, "Mail.txt"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"nested_deep.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  multipart/alternative unspecified transfer encoding unspecified content disposition\n"
     "    text/plain unspecified transfer encoding unspecified content disposition\n"
     "    multipart/related unspecified transfer encoding unspecified content disposition\n"
     "      text/html unspecified transfer encoding unspecified content disposition\n"
     "      image/png base64 unspecified content disposition\n"
     "  application/zip base64 unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.htm|Mail.txt|extras.zip|image.png"}, {6, "Mail.htm|Mail.txt"}, {7, "Mail.htm|Mail.txt|extras.zip|image.png"}, {8, "Mail.htm|Mail.txt"}, {9, "extras.zip|image.png"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"no_empty_line.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.txt"}, {8, "Mail.txt"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"plain_crlf.eml",
     "text/plain quoted-printable unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt"}, {6, "Mail.txt"}, {7, "Mail.txt"}, {8, "Mail.txt"}, {9, ""}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"related_mixed.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  multipart/related unspecified transfer encoding unspecified content disposition\n"
     "    text/html 7bit unspecified content disposition\n"
     "    image/gif base64 inline\n"
     "  application/pdf base64 attachment\n"
     "  text/plain unspecified transfer encoding unspecified content disposition\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.htm|Mail.txt|invoice.pdf|logo.gif"}, {6, "Mail.htm|Mail.txt"}, {7, "Mail.htm|Mail.txt|invoice.pdf|logo.gif"}, {8, "Mail.htm|Mail.txt"}, {9, "invoice.pdf|logo.gif"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"unknown_types.eml",
     "multipart/mixed unspecified transfer encoding unspecified content disposition\n"
     "  text/unknown MIME subtype unknown transfer encoding unspecified content disposition !Error on reading content-transfer-encoding|Unknown multipart subtype (\"x-vcard-like\")|\n"
     "  image/unknown MIME subtype unspecified transfer encoding unknown content disposition !Error on reading content-disposition|Unknown multipart subtype (\"x-portable-thing\")|\n"
     "  text/plain unspecified transfer encoding attachment\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt|notes.txt|thing.ppt"}, {6, "Mail.txt|notes.txt"}, {7, "Mail.txt|notes.txt|thing.ppt"}, {8, "Mail.txt|notes.txt"}, {9, "notes.txt|thing.ppt"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
    {"uuencode.eml",
     "unspecified MIME type/unspecified MIME subtype unspecified transfer encoding unspecified content disposition\n"
     "  unknown MIME type/unknown MIME subtype uuencode attachment !Unknown message type (\"unknown MIME type\")|\n",
     {{2, "Mail.eml"}, {3, "Mail.eml"}, {4, "Mail.eml"}, {5, "Mail.txt|data.zip"}, {6, "Mail.txt"}, {7, "Mail.txt|data.zip"}, {8, "Mail.txt"}, {9, "data.zip"}, {10, "Mail.eml"}, {11, "Mail.eml"}}},
};

class MimeCorpus : public ::testing::TestWithParam<CorpusCase> {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mimecorpus-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Files() const {
    std::vector<std::string> v;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) v.push_back(fs::relative(e.path(), dir).string());
    std::sort(v.begin(), v.end());
    std::string r;
    for (auto& s : v) r += (r.empty() ? "" : "|") + s;
    return r;
  }
  std::string dir;
};

TEST_P(MimeCorpus, ParsesAndSaves) {
  const CorpusCase& c = GetParam();
  const std::string text = ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/mail/" + c.file);
  ASSERT_FALSE(text.empty()) << c.file;
  TMimeMsg m(text);
  std::string tree;
  Describe(m, 0, tree);
  EXPECT_EQ(tree, c.tree) << c.file;
  for (const auto& [type, expected] : c.files) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    TMimeMsg msg(text);
    ArchiveDecodeHook(msg, type);
    msg.StampFileDate = true;
    std::vector<std::string> errors;
    msg.OnSaveError = [&](TMimeMsg&, const std::string&, const std::exception& e, bool&, std::string&) {
      errors.push_back(e.what());
    };
    msg.SaveAs(dir + "/Mail.eml", type);
    EXPECT_TRUE(errors.empty()) << c.file << " " << type;
    EXPECT_EQ(Files(), expected) << c.file << " save type " << type;
    if (type == stMailWithAttachments) {
      EXPECT_EQ(ReadFile(dir + "/Mail.eml"), text) << c.file;
    }
    // A second save finds every file identical (save type 4 writes an empty file but compares
    // the header with it, so it is never found identical).
    if (type == stReserved4) continue;
    int written = 0;
    msg.OnSaved = [&](TMimeMsg&, const std::string& name, bool w) { written += w && !name.empty(); };
    msg.OnPartSaved = [&](TMimeMsg&, const std::string&, bool w) { written += w; };
    msg.SaveAs(dir + "/Mail.eml", type);
    EXPECT_EQ(written, 0) << c.file << " " << type;
    EXPECT_EQ(Files(), expected) << c.file << " save type " << type << " (again)";
  }
}

// What some of the written files hold.
TEST(MimeCorpusContent, WrittenFiles) {
  struct Check {
    const char* file;
    int type;
    const char* output;
    std::string content;
  } checks[] = {
      {"related_mixed.eml", 7, "Mail.htm",
       "<html><body><img src=\"logo.gif\"><p>Thank you.</p></body></html>\r\n\r\n"},
      {"related_mixed.eml", 9, "logo.gif", [] {
         std::string gif;
         DecodeBase64(std::string_view("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7"), gif);
         return gif;
       }()},
      {"uuencode.eml", 9, "data.zip", [] {
         std::string z = "PK\x03\x04";
         for (int i = 0; i < 40; ++i) z += static_cast<char>(i);
         return z;
       }()},
      {"uuencode.eml", 6, "Mail.txt", "Here is the archive you asked for.\r\n\r\n"},
      {"encoded_words.eml", 9, "Pr\xC3\xA4sentation.doc", "\xd0\xcf\x11\xe0 fake doc"},
      {"alternative.eml", 6, "Mail.txt", "The report is ready.\r\nRegards, Andr\xE9\r\n\r\n"},
      {"plain_crlf.eml", 6, "Mail.txt",
       "Hi Bob,\r\n\r\nshall we meet at the caf\xE9 on Friday at noon? The menu says \"soupe =\r\ndu "
       "jour\".\r\n\r\nAnn\r\n"},
      {"nested_deep.eml", 7, "Mail.htm",
       "<html><img src=\"image.png\"><p>Newsletter</p></html>\r\n\r\n"},
      // Without the image written, its reference is emptied.
      {"nested_deep.eml", 8, "Mail.htm", "<html><img src=\"\"><p>Newsletter</p></html>\r\n\r\n"},
      {"no_empty_line.eml", 6, "Mail.txt",
       "From: ivan@example.com\r\nSubject: no body separator\r\nDate: Tue, 11 Mar 2003 08:00:00 +0100\r\n"},
  };
  for (const auto& c : checks) {
    char tmpl[] = "/tmp/mimecorpus-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    TMimeMsg m(ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/mail/" + c.file));
    ArchiveDecodeHook(m, c.type);
    m.SaveAs(std::string(tmpl) + "/Mail.eml", c.type);
    EXPECT_EQ(ReadFile(std::string(tmpl) + "/" + c.output), c.content) << c.file << " " << c.type;
    fs::remove_all(tmpl);
  }
}

INSTANTIATE_TEST_SUITE_P(Mail, MimeCorpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace corvana
