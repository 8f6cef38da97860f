// Real-world mail saved as pages and attachments: every attachment with exactly its decoded
// bytes and a right name, every page UTF-8 that says so, safe to open and holding all the
// message's text. One row of crafted mail for each way a save used to get this wrong, the
// real-world shapes of tests/data/mail/mends, and Python's email package as an independent
// reader of the same messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "content/maildecode.h"
#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "platform/datetime.h"
#include "save_policy_util.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
using testutil::TScriptedPolicy;

const std::string kMeta = "<meta charset=\"utf-8\">";
const std::string kBom = "\xEF\xBB\xBF";

// Reads in binary, so CR LF pairs and zero bytes arrive as they are on disk. A file that cannot be
// opened reads as an empty string without a failure of its own, so a misspelt fixture name shows
// up in the comparison that uses it.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/mail/mends/" + name);
}

// The archive's choice of parts for save types 6, 7 and 9, with attached mails as attachments.
void ArchiveChoice(TScriptedPolicy& policy, TSaveType type) {
  // type is captured by value, because the lambda stays in the policy after this function has
  // returned.
  policy.Decode = [type](const TMimeMsg& p) {
    const bool textLike = p.MimeType == mtText || p.MimeType == mtUnspecified;
    const bool text = !p.InAttachedMessage() && textLike;
    // A text part needs the disposition cdAttachment to count here, while another leaf counts by
    // its type alone. A multipart does not count by its type, since its parts are decided on one
    // by one, nor does a leaf inside an attached message, since that message is saved as one file,
    // as with inner.eml below.
    const bool attachment = p.Disposition == cdAttachment ||
                            (!textLike && p.MimeType != mtMultipart && !p.InAttachedMessage());
    if (type == stAttachmentsOnly) return attachment;
    if (type == stTextPreferred) return text;
    return text || attachment;
  };
}

struct TSaved {
  std::map<std::string, std::string> Files;  // name under the folder -> bytes
  std::vector<std::string> Errors;
};

// Saves one mail into a new folder under /tmp, reads back what appeared there and removes the
// folder. The target is Mail.eml, which is where the page names Mail.txt and Mail.htm in the rows
// come from.
TSaved Save(const std::string& text, TSaveType type, TMimeSaveOptions options = {}) {
  char tmpl[] = "/tmp/mimemends-XXXXXX";
  // EXPECT and not ASSERT, because a gtest ASSERT leaves the function with a plain return and this
  // one has to return a TSaved. mkdtemp writes the final name over the X characters, so the
  // template must be a writable array.
  EXPECT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TSaved saved;
  TMimeMsg m(text);
  TScriptedPolicy policy;
  ArchiveChoice(policy, type);
  policy.OnError = [&](const TMimeMsg&, const std::string&, const std::exception& e, std::string&) {
    saved.Errors.push_back(e.what());
    return false;
  };
  TMimeSaver(options, &policy).SaveAs(m, dir + "/Mail.eml", type);
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      saved.Files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  fs::remove_all(dir);
  return saved;
}

// The map's byte order decides: '.' (0x2E) sorts before '_' (0x5F), so notes.txt comes before
// notes_001.txt, capitals come before small letters, and UTF-8 letters beyond ASCII come last.
std::string Names(const TSaved& s) {
  std::string r;
  for (const auto& [name, bytes] : s.Files) r += (r.empty() ? "" : "|") + name;
  return r;
}

// A page as the archive writes it: valid UTF-8, declared (".htm": the meta declaration first;
// ".txt": the byte order mark), with no other declaration left in it.
void ExpectPage(const std::string& name, const std::string& page, const std::string& row) {
  EXPECT_TRUE(IsValidUtf8(page)) << row << ": " << name;
  if (name.ends_with(".htm")) {
    EXPECT_EQ(page.rfind(kMeta, 0), 0u) << row << ": " << name;
    // The search begins behind the meta declaration and finds the bare word too, so the text of a
    // mail in the table must not contain "charset" in small letters where a .htm page is expected.
    EXPECT_EQ(page.find("charset", kMeta.size()), std::string::npos) << row << ": " << page;
  } else {
    EXPECT_EQ(page.rfind(kBom, 0), 0u) << row << ": " << name;
  }
}

// Encodes without line breaks, as one long line. Three bytes become four characters: "Man" is
// 0x4D616E, whose groups of six bits are 19, 22, 5 and 46, giving "TWFu".
std::string B64(std::string_view bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended, which would set bits that belong
    // to the neighbouring bytes.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) r += k[(v >> s) & 63];
  }
  // One or two bytes are left over. The missing bits are zero and '=' fills up to four characters:
  // "A" gives "QQ==" and "AB" gives "QUI=". With a length divisible by three nothing is added.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    r += k[(v >> 18) & 63];
    r += k[(v >> 12) & 63];
    r += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    r += '=';
  }
  return r;
}

const std::string kHead =
    "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: s\r\n"
    "Date: Tue, 4 Mar 2003 09:05:08 +0100\r\nMIME-Version: 1.0\r\n";
// The parts must bring their own "--b" lines and end with a line break, because the closing
// "--b--" is a delimiter when it stands at the start of a line. That last line break then belongs
// to the delimiter and not to the body before it.
std::string Mixed(const std::string& parts, const std::string& type = "mixed") {
  return kHead + "Content-Type: multipart/" + type + "; boundary=\"b\"\r\n\r\n" + parts +
         "--b--\r\n";
}

struct TRow {
  const char* name;
  std::string text;
  TSaveType type;
  TMimeSaveOptions options;
  // The files written: name and, for an attachment, its exact bytes ("" for a page, which is
  // checked by its words).
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> words;     // found in the page (the first file)
  std::vector<std::string> absent{};  // found in no page
  size_t errors = 0;
};

TEST(MimeMends, AttachmentsBytesNamesAndPages) {
  // The note ends with a line break of its own. The rows add a second one behind it for the
  // delimiter, so a save that strips too much or too little gives other bytes.
  const std::string noteA = "first notes\r\n";
  // As an attachment this must come back byte for byte: the script stays in, and 0xE9, an é in
  // ISO-8859-1, is not turned into UTF-8. Conversion and sanitizing are for pages.
  const std::string script = "<script>steal()</script><p>caf\xE9</p>\r\n";
  const std::string inner = "Subject: inner\r\nFrom: c@example.com\r\n\r\ninner body\r\n";
  // Despite its name this is the text before encoding. The row passes it through B64 and expects
  // the decoded message back, in a file named after its subject.
  const std::string innerB64 =
      "Subject: Weekly report\r\nFrom: a@example.com\r\n\r\nreport body\r\n";
  const std::string koiSubject = "=?koi8-r?B?8NLJ18XU?=";  // "Привет"
  // Files are listed in the byte order of their names, since they are joined and compared with
  // what Names returns. Three attachments called notes.txt give notes.txt, notes_001.txt and
  // notes_002.txt, although the first and third have equal bytes. The delimiter takes one line
  // break: the 7bit body "line" followed by two line breaks keeps one, and the quoted-printable
  // "x=41" followed by two becomes "xA" with one, as 0x41 is 'A'. Digest parts have no
  // Content-Type and are still expected as .eml files.
  const std::vector<TRow> rows = {
      {"text attachments keep their bytes, same names are two files",
       Mixed(
           "--b\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n"
           "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment\r\n\r\n" +
           noteA +
           "\r\n"
           "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment\r\n\r\n"
           "second notes\r\n"
           "--b\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment\r\n\r\n" +
           noteA +
           "\r\n"
           "--b\r\nContent-Type: text/html; charset=iso-8859-1; name=page.htm\r\n"
           "Content-Disposition: attachment\r\n\r\n" +
           script + "\r\n"),
       stWebPreferredWithAttachments,
       {.AddMailInfo = true},
       {{"Mail.txt", ""},
        {"notes.txt", noteA},
        {"notes_001.txt", "second notes"},
        {"notes_002.txt", noteA},
        {"page.htm", script}},
       {"Hello Bob", "Subject: s"}},
      {"the line break before a delimiter belongs to the delimiter",
       Mixed("--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
             "--b\r\nContent-Type: text/plain; name=a.txt\r\nContent-Disposition: attachment\r\n"
             "Content-Transfer-Encoding: 7bit\r\n\r\nline\r\n\r\n"
             "--b\r\nContent-Type: application/octet-stream; name=b.bin\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\nx=41\r\n\r\n"
             "--b\r\nContent-Type: application/octet-stream; name=c.dat\r\n"
             "Content-Transfer-Encoding: 8bit\r\n\r\n\xFF\xFE\r\n"
             "--b\r\nContent-Type: message/rfc822\r\n\r\n" +
             inner + "\r\n"),
       stWebPreferredWithAttachments,
       {},
       {{"Mail.txt", ""},
        {"a.txt", "line\r\n"},
        {"b.bin", "xA\r\n"},
        {"c.dat", "\xFF\xFE"},
        {"inner.eml", inner}},
       {"body"}},
      {"folded boundary and subject",
       Fixture("folded_boundary.eml"),
       stWebPreferredWithAttachments,
       {.AddMailInfo = true},
       {{"Mail.txt", ""}, {"fabel.pdf", Fixture("folded_boundary.pdf")}},
       {"Die Hasen und die Fr\xC3\xB6sche.", "Subject: Die Hasen und die Fr\xC3\xB6sche\r\n"}},
      {"header without empty line, delimiters only at line starts",
       Fixture("header_no_empty_line.eml"),
       stWebPreferredWithAttachments,
       {},
       {{"Mail.txt", ""}, {"dot.png", Fixture("header_no_empty_line.png")}},
       {"cut here --sep and keep going.\r\n  --sep is not", "--separate line\r\nEnd of notes."}},
      {"uuencoded lines without their trailing blanks",
       Fixture("uuencode_stripped.eml"),
       stAttachmentsOnly,
       {},
       {{"archive.zip", Fixture("uuencode_stripped.zip")}},
       {}},
      {"raw UTF-8 name, KOI8-R page and subject",
       Fixture("koi8r_utf8_name.eml"),
       stWebPreferredWithAttachments,
       {.AddMailInfo = true, .TextToHtml = true},
       {{"Mail.htm", ""},
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.doc", Fixture("koi8r_utf8_name.doc")}},
       {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80!",
        "<b>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</b>"}},
      {"names: raw ANSI, charset aliases, an encoded attached message",
       Mixed(
           "--b\r\nContent-Type: text/plain\r\n\r\nsee files\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"Pr\xFC"
           "fung.pdf\"\r\n\r\n1\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"=?ks_c_5601-1987?B?uriw7bytLnBkZg==?=\"\r\n\r\n2\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"=?windows-874?Q?=B7=B4=CA=CD=BA.pdf?=\"\r\n\r\n3\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"=?unicode-1-1-utf-7?Q?Gr+APwA3w-e.pdf?=\"\r\n\r\n4\r\n"
           "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           B64(innerB64) + "\r\n"),
       stAttachmentsOnly,
       {},
       {{"Gr\xC3\xBC\xC3\x9F"
         "e.pdf",
         "4"},
        {"Pr\xC3\xBC"
         "fung.pdf",
         "1"},
        {"Weekly report.eml", innerB64},
        {"\xE0\xB8\x97\xE0\xB8\x94\xE0\xB8\xAA\xE0\xB8\xAD\xE0\xB8\x9A.pdf", "3"},
        {"\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C.pdf", "2"}},
       {}},
      {"digest parts without a type are messages, any MIME version is 1.0",
       "Subject: digest\r\nMIME-Version: 1.1\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
       "--d\r\n\r\nSubject: first digest\r\n\r\nhello\r\n"
       "--d\r\n\r\nSubject: second digest\r\n\r\nworld\r\n--d--\r\n",
       stAttachmentsOnly,
       {},
       {{"first digest.eml", "Subject: first digest\r\n\r\nhello"},
        {"second digest.eml", "Subject: second digest\r\n\r\nworld"}},
       {}},
      {"two subjects show the first",
       "From: a@example.com\r\nSubject: First one\r\nSubject: Second one\r\n\r\ntext\r\n",
       stTextPreferred,
       {.AddMailInfo = true, .TextToHtml = true},
       {{"Mail.htm", ""}},
       {"<b>First one</b>"},
       {"Second one", ";;"}},
      {"HTML in windows-1251 declared by its own meta only",
       kHead + "Content-Type: text/html\r\n\r\n<html><head><meta http-equiv=\"Content-Type\" "
               "content=\"text/html; charset=windows-1251\"></head><body>\xCF\xF0\xE8\xE2\xE5\xF2"
               "</body></html>\r\n",
       stWebPreferred,
       {},
       {{"Mail.htm", ""}},
       {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
       {"windows-1251"}},
      {"Shift_JIS, ISO-2022-JP, ks_c_5601-1987 and UTF-7 pages",
       Mixed(
           "--b\r\nContent-Type: text/plain; charset=shift_jis\r\n\r\n\x93\xFA\x96{\x8C\xEA\r\n"
           "--b\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n\x1B$BF|K\\8l\x1B(B\r\n"
           "--b\r\nContent-Type: text/plain; charset=ks_c_5601-1987\r\n\r\n\xC7\xD1\xB1\xB9\xBE\xEE\r\n"
           "--b\r\nContent-Type: text/plain; charset=unicode-1-1-utf-7\r\n\r\nGr+APwA3w-e\r\n"),
       stTextPreferred,
       {},
       {{"Mail.txt", ""}},
       {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\r\nGr\xC3\xBC\xC3\x9F"
        "e"}},
      {"information block and body in their own charsets",
       "From: =?koi8-r?B?8MnT2M3P?= <i@example.ru>\r\nSubject: " + koiSubject +
           "\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2 <&>\r\n",
       stTextPreferred,
       {.AddMailInfo = true, .TextToHtml = true},
       {{"Mail.htm", ""}},
       {"<b>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</b>",
        "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE &lt;i@example.ru&gt;",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 &lt;&amp;&gt;"}},
      {"hostile HTML runs nothing and loads nothing",
       Mixed("--b\r\nContent-Type: text/html\r\n\r\n<html><body onload=\"track()\"><script>"
             "steal()</script><a href=\"javascript:evil()\">link</a><img "
             "src=\"http://tracker.example/p.gif\"><img src=\"cid:logo@x\"><p>Hello</p></body>"
             "</html>\r\n"
             "--b\r\nContent-Type: image/gif; name=logo.gif\r\nContent-ID: <logo@x>\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n",
             "related"),
       stWebPreferredWithAttachments,
       {.AddMailInfo = true},
       {{"Mail.htm", ""}, {"logo.gif", "GIF89a"}},
       {"<img src=\"logo.gif\">", "<p>Hello</p>", "link",
        "1 remote image was left out of this message."},
       {"<script", "steal", "onload", "javascript:", "tracker.example"}},
      {"named text without a disposition is the page when there is no other text",
       kHead + "Content-Type: text/plain; name=\"readme.txt\"\r\n\r\nread me first\r\n",
       stTextPreferred,
       {},
       {{"Mail.txt", ""}},
       {"read me first"}},
      {"... and a file of its own beside other text",
       Mixed("--b\r\nContent-Type: text/plain\r\n\r\nthe body\r\n"
             "--b\r\nContent-Type: text/plain; name=\"readme.txt\"\r\n\r\nread me first\r\n"),
       stTextPreferred,
       {},
       {{"Mail.txt", ""}, {"readme.txt", "read me first"}},
       {"the body"},
       {"read me"}},
  };
  for (const TRow& row : rows) {
    TSaved saved = Save(row.text, row.type, row.options);
    std::string want;
    for (const auto& [name, bytes] : row.files) want += (want.empty() ? "" : "|") + name;
    // ASSERT leaves the whole test at the first row with wrong names, so later rows are not run.
    // The contents below are looked up by these names, and operator[] would add an empty entry for
    // a missing one.
    ASSERT_EQ(Names(saved), want) << row.name;
    EXPECT_EQ(saved.Errors.size(), row.errors) << row.name;
    for (const auto& [name, bytes] : row.files) {
      const std::string& got = saved.Files[name];
      // Empty bytes mean a page here, so an attachment that is expected to be empty cannot be
      // written down in this table.
      if (!bytes.empty()) {
        EXPECT_EQ(got, bytes) << row.name << ": " << name;
        continue;
      }
      ExpectPage(name, got, row.name);
      for (const std::string& w : row.words)
        EXPECT_NE(got.find(w), std::string::npos) << row.name << ": " << w << "\n" << got;
      for (const std::string& w : row.absent)
        EXPECT_EQ(got.find(w), std::string::npos) << row.name << ": " << w << "\n" << got;
    }
  }
}

// Saving the same message again over its own files writes nothing new: the two files of one
// name are each found again.
TEST(MimeMends, SameNamedAttachmentsAreFoundAgain) {
  char tmpl[] = "/tmp/mimemends-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // Both parts agree in name and in content, so only the numbering keeps them apart: a save that
  // took the second for a copy of the first would leave one file.
  const std::string text = Mixed(
      "--b\r\nContent-Type: text/plain; name=n.txt\r\nContent-Disposition: attachment\r\n\r\nA\r\n"
      "--b\r\nContent-Type: text/plain; name=n.txt\r\nContent-Disposition: attachment\r\n\r\nA\r\n");
  // Both passes share the folder. The first starts with it empty, and its first save writes n.txt
  // and n_001.txt; the second pass, with a new message and a new saver, finds both there and
  // compares their bytes.
  for (bool compare : {false, true}) {
    TMimeMsg m(text);
    TScriptedPolicy policy;
    ArchiveChoice(policy, stAttachmentsOnly);
    int written = 0;
    // The callback also comes for a file that was found and not written, with w false, which adds
    // 0.
    policy.OnPartSaved = [&](const TMimeMsg&, const std::string&, bool w) { written += w; };
    TMimeSaver saver({.CompareContents = compare, .StampFileDate = true}, &policy);
    saver.SaveAs(m, dir + "/Mail.eml", stAttachmentsOnly);
    saver.SaveAs(m, dir + "/Mail.eml", stAttachmentsOnly);
    EXPECT_EQ(written, compare ? 0 : 2) << compare;
    EXPECT_EQ(ReadFile(dir + "/n.txt"), "A");
    EXPECT_EQ(ReadFile(dir + "/n_001.txt"), "A");
    EXPECT_FALSE(fs::exists(dir + "/n_002.txt"));
  }
  fs::remove_all(dir);
}

// Files are stamped with the instant the Date field names, in its own zone.
TEST(MimeMends, FileDatesFromTheDateZone) {
  char tmpl[] = "/tmp/mimemends-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TMimeMsg m("Subject: s\r\nDate: Mon, 3 Mar 2003 08:30:00 +0900\r\n\r\nbody\r\n");
  TMimeSaver({.StampFileDate = true}).SaveAs(m, dir + "/m.eml", stMailWithAttachments);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/m.eml").c_str(), &st), 0);
  // 08:30 at nine hours ahead of UTC is 23:30 of the day before. A stamp that took 08:30 for UTC
  // would be 32400 seconds later.
  EXPECT_EQ(st.st_mtime, 1046647800);  // 2003-03-02 23:30:00 UTC
  fs::remove_all(dir);
}

// "Mail text only" keeps the message as it stands apart from the bodies of its attachments:
// the line breaks before delimiters, folded fields and attached messages are as they were.
TEST(MimeMends, MailTextOnlyStaysAsItWas) {
  const std::string text = Mixed(
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n\r\n"
      "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nPDF\r\n"
      "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      B64("Subject: x\r\n\r\ny\r\n") + "\r\n");
  TSaved saved = Save(text, stMailTextOnly);
  // Against the text above, the PDF part keeps its header and the empty line but loses "PDF" with
  // the line break behind it, and one empty line follows the closing delimiter. The two line
  // breaks after "body" stay, and the attached message stays in Base64, since it is not decoded
  // for this kind of save.
  const std::string want =
      kHead +
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n\r\n"
      "--b\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n"
      "--b\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      B64("Subject: x\r\n\r\ny\r\n") + "\r\n--b--\r\n\r\n";
  EXPECT_EQ(saved.Files["Mail.eml"], want);
}

// Python's email package reads the attachments of the real-world shapes as we write them.
TEST(MimeMends, PythonReadsTheSameAttachments) {
  if (std::system("python3 -c 'import email' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3 here";
  for (const char* file : {"folded_boundary.eml", "header_no_empty_line.eml",
                           "uuencode_stripped.eml", "koi8r_utf8_name.eml"}) {
    const std::string path = std::string(CORVANA_TESTDATA_DIR) + "/mail/mends/" + file;
    // Name and decoded bytes are printed as hex, one line for each part with a file name, so
    // neither line breaks in the data nor the encoding of the output can upset the comparison.
    const std::string script =
        "import email, email.policy, sys\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
        "for p in m.walk():\n"
        "    n = p.get_filename()\n"
        "    if n: print(n.encode('utf-8').hex(), p.get_payload(decode=True).hex())\n";
    const std::string scriptPath = fs::temp_directory_path().string() + "/mimemends_read.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(scriptPath) << script;
    FILE* pipe = ::popen(("python3 " + scriptPath + " '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // pclose waits for python3 and returns its status, so an exception in the script fails here
    // and is not mistaken for a mail without attachments.
    ASSERT_EQ(::pclose(pipe), 0) << file;
    ::unlink(scriptPath.c_str());
    TSaved saved = Save(Fixture(file), stAttachmentsOnly);
    std::string ours;
    auto hex = [](const std::string& s) {
      static const char* d = "0123456789abcdef";
      std::string r;
      for (unsigned char c : s) r += std::string{d[c >> 4], d[c & 15]};
      return r;
    };
    // These lines come in the byte order of the names, Python's in the order of the message. A
    // mail added to the list needs both orders to agree, or equal attachments compare as
    // different.
    for (const auto& [name, bytes] : saved.Files) ours += hex(name) + " " + hex(bytes) + "\n";
    // Without this, two empty lists would be equal and the test would pass on a mail from which
    // neither side had read anything.
    EXPECT_FALSE(out.empty()) << file;
    EXPECT_EQ(ours, out) << file;
  }
}

}  // namespace
}  // namespace corvana
