// Saving messages: raw saves of every kind, existing files, stamping, the save policy, failed
// writes, extraction of decoded parts with their names and links, savers apart from the message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "content/viewpage.h"
#include "files_util.h"
#include "platform/datetime.h"
#include "platform/fsio.h"
#include "save_policy_util.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
using testutil::TScriptedPolicy;

// gtest makes a new fixture object for every TEST_F, SetUp fills dir and TearDown removes the
// tree, so the numbered names in one test do not depend on files left by another.
class MimeSave : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mimesave-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string P(const std::string& name) const { return dir + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
  }
  // Every file under dir, relative, sorted, '|' between.
  std::string Files() const { return testutil::ListFiles(dir); }
  static int64_t MTime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
  }

  std::string dir;
};

// Ends with the empty line, so a body can be added directly. stHeaderOnly is expected to write
// just this text, the empty line included.
const std::string kHeader =
    "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Hello\r\n"
    "Date: Tue, 4 Mar 2003 09:05:08 +0100\r\nContent-Type: text/plain\r\n\r\n";
const std::string kPlain = kHeader + "body line\r\n";
// The instant of the Date field (09:05:08 +0100), whatever the local zone.
const int64_t kPlainUnix = 1046765108;  // 2003-03-04 08:05:08 UTC
const std::string kBom = "\xEF\xBB\xBF";
const std::string kMeta = "<meta charset=\"utf-8\">\r\n";

// Decodes every part that is not a container (attached messages optionally as one file).
void DecodeLeaves(TScriptedPolicy& policy, bool attachedAsFiles = false) {
  // The answer decides how deep the save goes. False for a multipart leaves its parts to be asked
  // about one by one. False for an attached message opens it up, so that its text and images
  // become files; true turns it into one .eml file. The flag is captured by value, as the lambda
  // outlives this call.
  policy.Decode = [attachedAsFiles](const TMimeMsg& p) {
    if (p.MimeType == mtMultipart) return false;
    if (p.MimeType == mtMessage && p.MimeSubType == stRfc822) return attachedAsFiles;
    return true;
  };
}

TEST_F(MimeSave, RawSaveTypes) {
  TMimeMsg m(kPlain);
  TScriptedPolicy policy;
  TMimeSaver saver({}, &policy);
  std::vector<std::string> saved;
  policy.OnSaved = [&](const TMimeMsg& s, const std::string& name, bool written) {
    EXPECT_EQ(&s, &m);
    EXPECT_TRUE(written);
    saved.push_back(name);
  };
  // The first two types give the mail unchanged, as it has no attachment to drop. stReserved4
  // makes an empty file. The last two split the mail behind the empty line, which goes to the
  // header.
  struct Case {
    TSaveType type;
    const char* name;
    std::string content;
  } cases[] = {{stMailWithAttachments, "t2.eml", kPlain},
               {stMailTextOnly, "t3.eml", kPlain},
               {stReserved4, "t4.eml", ""},
               {stHeaderOnly, "t10.eml", kHeader},
               {stBodyOnly, "t11.eml", "body line\r\n"}};
  for (const auto& c : cases) {
    saver.SaveAs(m, "  " + dir + "/sub/" + c.name + " ", c.type);  // trimmed; folders are made
    EXPECT_EQ(Read(P(std::string("sub/") + c.name)), c.content) << c.type;
  }
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0], P("sub/t2.eml"));
  for (int t : {0, 1, 12, 13, 14, 99}) saver.SaveAs(m, P("none.eml"), static_cast<TSaveType>(t));
  // A '\' is a character of a name, not a folder delimiter.
  saver.SaveAs(m, P("a\\b.eml"), stMailWithAttachments);
  EXPECT_EQ(Files(), "a\\b.eml|sub/t10.eml|sub/t11.eml|sub/t2.eml|sub/t3.eml|sub/t4.eml");
}

TEST_F(MimeSave, MailTextOnlyDropsAttachmentBodies) {
  TMimeMsg m(
      "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
      "--b\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\ninner\r\n"
      "--b--\r\nepilogue\r\n");
  TMimeSaver().SaveAs(m, P("t.eml"), stMailTextOnly);
  // The GIF part keeps its header and empty line but loses its data. The text before the first
  // delimiter stays, as does the attached message; the epilogue goes and one empty line stands in
  // its place.
  EXPECT_EQ(Read(P("t.eml")),
            "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
            "--b\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\ninner\r\n"
            "--b--\r\n\r\n");
}

TEST_F(MimeSave, InAFolderTheWriterMadeNamesAreTakenWithoutLooking) {
  // The writer of a run made "new": names there are chosen from what it wrote, without looking
  // on disk; a name another numbering took (a subject "Mail_001") is met by the create and the
  // next free one is taken; what was written stays found as identical; a name of the user's
  // own, put there meanwhile, is never replaced.
  TArchiveWriter writer(dir);
  TScriptedPolicy policy;
  std::vector<std::string> saved;
  policy.OnSaved = [&](const TMimeMsg&, const std::string& n, bool w) {
    if (w) saved.push_back(n.substr(dir.size() + 1));
  };
  TMimeSaver saver({}, &policy, &writer);
  // The three share their header, hence their date, and "first" and "third" are equal in length,
  // so size and date cannot tell a from c.
  TMimeMsg a(kHeader + "first\r\n"), b(kHeader + "second\r\n"), c(kHeader + "third\r\n");
  // Takes the name that numbering would give the next Mail.eml. The folder "new" is created on the
  // way, which the assertion on MadeFolder checks before the rest relies on it.
  saver.SaveAs(a, P("new/Mail_001.eml"), stMailWithAttachments);
  ASSERT_TRUE(writer.MadeFolder(P("new")));
  saver.SaveAs(b, P("new/Mail.eml"), stMailWithAttachments);
  saver.SaveAs(c, P("new/Mail.eml"), stMailWithAttachments);  // _001 is taken: _002
  EXPECT_FALSE(writer.MadeFolder(P("new")));                  // looked on disk since
  saver.SaveAs(c, P("new/Mail.eml"), stMailWithAttachments);  // identical: nothing new
  EXPECT_EQ(Files(), "new/Mail.eml|new/Mail_001.eml|new/Mail_002.eml");
  EXPECT_EQ(Read(P("new/Mail_001.eml")), kHeader + "first\r\n");
  EXPECT_EQ(Read(P("new/Mail_002.eml")), kHeader + "third\r\n");
  EXPECT_EQ(saved,
            (std::vector<std::string>{"new/Mail_001.eml", "new/Mail.eml", "new/Mail_002.eml"}));

  saver.SaveAs(a, P("other/x.eml"), stMailWithAttachments);
  // Put there past the writer, which does not know of it. The save of b finds x.eml taken by a,
  // meets this file at _001 and has to go on to _002.
  Write(P("other/x_001.eml"), "the user's own");
  saver.SaveAs(b, P("other/x.eml"), stMailWithAttachments);
  EXPECT_EQ(Read(P("other/x_001.eml")), "the user's own");
  EXPECT_EQ(Read(P("other/x_002.eml")), kHeader + "second\r\n");
}

TEST_F(MimeSave, ExistingFilesSkipOrNumber) {
  TMimeMsg m(kPlain);
  TScriptedPolicy policy;
  TMimeSaver saver({}, &policy);
  int savedCalls = 0;
  policy.OnSaved = [&](const TMimeMsg&, const std::string&, bool) { ++savedCalls; };
  saver.SaveAs(m, P("Mail.eml"), stMailWithAttachments);
  saver.SaveAs(m, P("Mail.eml"), stMailWithAttachments);  // same size and header: identical
  // A raw save that finds an identical file does not call OnSaved. Extraction differs: there
  // OnPartSaved comes for a found file too, with written false.
  EXPECT_EQ(savedCalls, 1);
  EXPECT_EQ(Files(), "Mail.eml");
  EXPECT_EQ(MTime(P("Mail.eml")), kPlainUnix);  // the identical file takes the message date

  // Quick mode: equal date means identical, even with another body of the same size.
  TMimeMsg changed(kHeader + "body LINE\r\n");
  // Relies on the date that the skipped save above gave the file: "body LINE" is as long as "body
  // line", so size and date agree and the bodies are not compared.
  saver.SaveAs(changed, P("Mail.eml"), stMailWithAttachments);
  EXPECT_EQ(Files(), "Mail.eml");
  TMimeSaver comparing({.CompareContents = true});
  comparing.SaveAs(changed, P("Mail.eml"), stMailWithAttachments);
  EXPECT_EQ(Files(), "Mail.eml|Mail_001.eml");
  EXPECT_EQ(Read(P("Mail.eml")), kPlain);
  EXPECT_EQ(Read(P("Mail_001.eml")), kHeader + "body LINE\r\n");
  comparing.SaveAs(changed, P("Mail.eml"), stMailWithAttachments);  // finds its copy in _001
  EXPECT_EQ(Files(), "Mail.eml|Mail_001.eml");

  // A different file of that name is never replaced.
  Write(P("Other.eml"), "something else");
  saver.SaveAs(m, P("Other.eml"), stMailWithAttachments);
  EXPECT_EQ(Read(P("Other.eml")), "something else");
  EXPECT_EQ(Read(P("Other_001.eml")), kPlain);
}

TEST_F(MimeSave, StampingAndDates) {
  TMimeMsg m(kPlain);
  TScriptedPolicy policy;
  TMimeSaver saver({.StampFileDate = true}, &policy);
  saver.SaveAs(m, P("a.eml"), stMailWithAttachments);
  EXPECT_EQ(MTime(P("a.eml")), kPlainUnix);

  TMimeMsg undated("Subject: none\r\n\r\nx\r\n");
  // Starts at 1 so that the check for 0 proves that MessageDate clears the value when it finds no
  // date.
  TDateTime d = 1;
  EXPECT_FALSE(saver.MessageDate(undated, d));
  EXPECT_EQ(d, 0);
  saver.SaveAs(undated, P("b.eml"), stMailWithAttachments);
  // There is nothing to stamp with, so the file keeps the time it was written. The bound is a year
  // after the date of kPlain, which today's clock is well past.
  EXPECT_GT(MTime(P("b.eml")), kPlainUnix + 86400 * 365);

  policy.Date = [](const TMimeMsg&) { return EncodeDateTime(2001, 2, 3, 4, 5, 6); };
  saver.SaveAs(undated, P("c.eml"), stMailWithAttachments);
  // A date from the policy is a local time without a zone, unlike the Date field with its offset,
  // so the expected value has to go through the local zone as well.
  EXPECT_EQ(MTime(P("c.eml")), LocalDateTimeToUnix(EncodeDateTime(2001, 2, 3, 4, 5, 6)));
}

TEST_F(MimeSave, MessageWithoutEmptyLineIsSavedWhole) {
  // Neither text has an empty line made with CR LF: the first has none at all, the second ends its
  // lines with LF alone. Even stBodyOnly is then expected to give the whole text, header fields
  // included, rather than lose some of it.
  const std::string noEmpty = "Subject: x\r\nFrom: y\r\nno blank line\r\n";
  const std::string bareLf = "Subject: x\nFrom: y\n\nbody\n";
  for (const std::string& text : {noEmpty, bareLf}) {
    // Both texts are saved under the same names, so files of the first pass would push those of
    // the second to numbered names.
    fs::remove_all(dir);
    fs::create_directory(dir);
    TMimeMsg m(text);
    TMimeSaver saver;
    saver.SaveAs(m, P("m.eml"), stMailWithAttachments);
    saver.SaveAs(m, P("t.eml"), stMailTextOnly);
    saver.SaveAs(m, P("b.eml"), stBodyOnly);
    saver.SaveAs(m, P("x.eml"), stTextPreferred);
    EXPECT_EQ(Read(P("m.eml")), text);
    EXPECT_EQ(Read(P("t.eml")), text);
    EXPECT_EQ(Read(P("b.eml")), text);
    EXPECT_EQ(Read(P("x.txt")), kBom + text);  // a page: UTF-8, and says so
  }
}

TEST_F(MimeSave, PolicyCancelsVetoesAndRenames) {
  TMimeMsg m(kPlain);
  TScriptedPolicy policy;
  TMimeSaver saver({}, &policy);
  policy.Before = [](const TMimeMsg&) { return false; };
  saver.SaveAs(m, P("a.eml"), stMailWithAttachments);
  EXPECT_EQ(Files(), "");
  policy.Before = nullptr;
  // The hook sees the complete output and may change the name by reference, while its result
  // decides whether anything is written. For veto.eml the name is changed as well, yet no file
  // appears.
  policy.WriteMsg = [](const TMimeMsg&, const std::string& stream, std::string& name) {
    EXPECT_EQ(stream, kPlain);
    const bool write = name.find("veto") == std::string::npos;
    name += ".renamed";
    return write;
  };
  policy.FileName = [](const TMimeMsg&, std::string& name) { name += ".hooked"; };
  saver.SaveAs(m, P("veto.eml"), stMailWithAttachments);
  saver.SaveAs(m, P("a.eml"), stMailWithAttachments);
  // The order of the endings shows the order of the hooks: FileName adds .hooked first, then
  // WriteMsg gets that name and adds .renamed. The saver puts no ending of its own behind them.
  EXPECT_EQ(Files(), "a.eml.hooked.renamed");
}

TEST_F(MimeSave, FailedWriteReportsAndLeavesNoPartialFile) {
  // A plain file where a folder is needed fails for every user, root included, which taking away
  // write permission would not.
  Write(P("blocker"), "a file where a folder should be");
  TMimeMsg m(kPlain);
  TScriptedPolicy policy;
  std::vector<std::string> errors;
  policy.OnError = [&](const TMimeMsg& s, const std::string& stream, const std::exception& e,
                       std::string& name) {
    EXPECT_EQ(&s, &m);
    EXPECT_EQ(stream, kPlain);
    errors.push_back(e.what());
    // True asks for another attempt under the changed name, false gives up. The count allows one
    // retry, should good.eml fail as well.
    if (errors.size() > 1) return false;
    name = P("good.eml");
    return true;
  };
  TMimeSaver(TMimeSaveOptions{}, &policy).SaveAs(m, P("blocker/x.eml"), stMailWithAttachments);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(Read(P("good.eml")), kPlain);
  EXPECT_NE(errors[0].find("blocker/x.eml"), std::string::npos) << errors[0];
  EXPECT_EQ(Files(), "blocker|good.eml");

  // The default policy ignores a failure.
  TMimeMsg quiet(kPlain);
  TMimeSaver saver;
  EXPECT_NO_THROW(saver.SaveAs(quiet, P("blocker/y.eml"), stMailWithAttachments));
  EXPECT_EQ(Files(), "blocker|good.eml");
  // A folder of the name is not the file: the mail gets the next numbered name.
  fs::create_directory(P("folder.eml"));
  saver.SaveAs(quiet, P("folder.eml"), stMailWithAttachments);
  EXPECT_EQ(Files(), "blocker|folder_001.eml|good.eml");
  EXPECT_EQ(Read(P("folder_001.eml")), kPlain);
}

// The plain alternative is ISO-8859-1 in quoted-printable, where =E9 is é, so the UTF-8 page has
// to hold C3 A9. The Base64 of the second decodes to "<b>hi</b>".
const std::string kAlternative =
    "From: a@x\r\nTo: b@y\r\nSubject: Alt\r\nDate: Tue, 4 Mar 2003 09:05:08 +0100\r\n"
    "Content-Type: multipart/alternative; boundary=\"=_b\"\r\n\r\n"
    "--=_b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "caf=E9\r\nline2\r\n"
    "--=_b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "PGI+aGk8L2I+\r\n"
    "--=_b--\r\n";
// The web page of kAlternative: its HTML alternative, as the view renders it.
const std::string kHiPage = "<html><body><div><b>hi</b></div></body></html>\r\n";

TEST_F(MimeSave, ExtractAlternativeAndTextToHtml) {
  TMimeMsg m(kAlternative);
  TScriptedPolicy policy;
  DecodeLeaves(policy);
  std::vector<std::string> parts;
  // Records the file name, '+' for written or '-' for found, and the subtype, for example
  // "Name.txt+plain". The callbacks come in the order of the parts, so the vector checks that
  // order too.
  policy.OnPartSaved = [&](const TMimeMsg& p, const std::string& name, bool written) {
    parts.push_back(fs::path(name).filename().string() + (written ? "+" : "-") +
                    std::string(MimeSubTypeName(p.MimeSubType)));
  };
  int savedCalls = 0;
  // For an extraction OnSaved comes once for the whole mail, with an empty name and written false,
  // since no single file stands for the mail.
  policy.OnSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
    EXPECT_EQ(name, "");
    EXPECT_FALSE(written);
    ++savedCalls;
  };
  TMimeSaver saver({}, &policy);
  saver.SaveAs(m, P("Name.eml"), stTextPreferredWithAttachments);
  EXPECT_EQ(Files(), "Name.htm|Name.txt");
  // Pages are UTF-8 from their part's charset; the delimiter's line break is no text.
  EXPECT_EQ(Read(P("Name.txt")), kBom + "caf\xC3\xA9\r\nline2");
  EXPECT_EQ(Read(P("Name.htm")), kMeta + kHiPage);
  EXPECT_EQ(savedCalls, 1);
  EXPECT_EQ(parts, (std::vector<std::string>{"Name.txt+plain", "Name.htm+html"}));

  saver.SaveAs(m, P("Name.eml"),
               stTextPreferredWithAttachments);  // identical files: nothing written
  EXPECT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[2], "Name.txt-plain");

  fs::remove_all(dir);
  fs::create_directory(dir);
  // Options may be changed between two saves of one saver. The text page now ends in .htm too and,
  // coming first, takes Name.htm; the HTML alternative moves to Name_001.htm.
  saver.Options.TextToHtml = true;
  saver.SaveAs(m, P("Name.eml"), stTextPreferredWithAttachments);
  EXPECT_EQ(Files(), "Name.htm|Name_001.htm");
  EXPECT_EQ(Read(P("Name.htm")),
            kMeta + "<html>" + PlainTextBodyHtml("caf\xC3\xA9\r\nline2", false, false) + "</html>");
  EXPECT_NE(Read(P("Name.htm")).find("caf\xC3\xA9\nline2</div>"), std::string::npos);
  EXPECT_EQ(Read(P("Name_001.htm")), kMeta + kHiPage);
}

TEST_F(MimeSave, RootOnlyByDefaultAndMailInfo) {
  TMimeMsg m(kAlternative);
  TMimeSaver info({.AddMailInfo = true});
  // Without a policy the root is the one part decoded. Being a multipart, it is written as its raw
  // body and, having no name, is named from its type. It gets neither byte order mark nor
  // information block, although AddMailInfo is set.
  info.SaveAs(m, P("Whole.eml"), stWebPreferred);
  // The default policy decodes the root: its whole body is the one (text) file.
  EXPECT_EQ(Files(), "multipart.txt");
  EXPECT_EQ(Read(P("multipart.txt")), std::string(m.Body.View()));

  TMimeMsg p(kPlain);
  info.SaveAs(p, P("Info.eml"), stTextPreferred);
  // The block stands behind the byte order mark, which must be the first thing in the file, and
  // puts the subject first, whatever the order of the fields in the mail.
  EXPECT_EQ(
      Read(P("Info.txt")),
      kBom +
          "================================================\r\nSubject: Hello\r\n\r\n"
          "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nDate: Tue, 4 Mar 2003 09:05:08 +0100\r\n"
          "================================================\r\n\r\nbody line\r\n");
  EXPECT_EQ(
      p.MailInfoHtml(),
      "<table width=\"100%\" bgcolor=\"silver\"><tr><td><center><b>Hello</b></center><hr>"
      "<b>From:</b> <a href=\"mailto:Ann &lt;ann@example.com&gt;\">Ann &lt;ann@example.com&gt;</a><br>"
      "<b>To:</b> <a href=\"mailto:bob@example.com\">bob@example.com</a><br>"
      "<b>Date:</b> Tue, 4 Mar 2003 09:05:08 +0100<br></td></tr></table><hr>");
  info.Options.TextToHtml = true;
  info.SaveAs(p, P("Page.eml"), stTextPreferred);
  EXPECT_EQ(Read(P("Page.htm")).rfind(kMeta + p.MailInfoHtml() + "<html>", 0), 0u);
}

TEST_F(MimeSave, JoinedTextPartsInlineImagesAndLocations) {
  // Three pictures, three outcomes: CID:img1 matches the Content-ID <img1> despite its capitals,
  // the logo matches a part by its Content-Location, and cid:nothing matches no part and is taken
  // out of the page.
  TMimeMsg m(
      "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--b\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
      "--r\r\nContent-Type: text/html\r\n\r\n"
      "<img SRC=\"CID:img1\"><img src=\"cid:nothing\"><img src=\"http://host/logo.png\">\r\n"
      "--r\r\nContent-Type: image/gif\r\nContent-ID: <img1>\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: inline; filename=\"a.gif\"\r\n\r\nR0lGODlh\r\n"
      "--r\r\nContent-Type: image/png\r\nContent-Location: http://host/logo.png\r\n\r\nPNG\r\n"
      "--r--\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nsecond\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"..\\\\x/y:z.doc\"\r\n\r\nDOC\r\n"
      "--b--\r\n");
  TScriptedPolicy policy;
  DecodeLeaves(policy);
  TMimeSaver({}, &policy).SaveAs(m, P("Name.eml"), stWebPreferredWithAttachments);
  // image.png comes from the type, as that part has no name. In "..\x/y:z.doc" everything up to
  // the last '\', '/' or ':' is cut off, leaving z.doc.
  EXPECT_EQ(Files(), "Name.htm|Name.txt|a.gif|image.png|z.doc");
  // The two text parts become one file with a line break added between them, because the breaks
  // before the delimiters belong to the delimiters.
  EXPECT_EQ(Read(P("Name.txt")), kBom + "first\r\nsecond");
  // The page is sanitized: its own pictures point to their files, others are taken out.
  // The web page holds every text part in order (the plain ones too), sanitized: its own
  // pictures point to their files, others are taken out.
  const std::string page = Read(P("Name.htm"));
  EXPECT_EQ(page, kMeta + "<html><body>" + PlainTextBodyHtml("first", false, false) +
                      "\r\n<div><img src=\"a.gif\"><img src=\"image.png\"></div>\r\n" +
                      PlainTextBodyHtml("second", false, false) + "</body></html>\r\n");
  EXPECT_EQ(Read(P("a.gif")), "GIF89a");
  EXPECT_EQ(Read(P("z.doc")), "DOC");
}

TEST_F(MimeSave, PartFileNames) {
  // PartFileName(true) gives a name the mail states, so it is empty for the last three headers;
  // PartFileName(false) then makes one from the type, as in audio.au for audio/basic. Folders are
  // cut off, so a path ending in etc/passwd becomes passwd. A bare 0x85 and an encoded C2 85
  // differ: the first is read in the ANSI code page, where it is an ellipsis, E2 80 A6 in UTF-8,
  // while the second is the control character U+0085 and becomes '_'.
  struct Case {
    const char* header;
    const char* named;   // PartFileName(true)
    const char* always;  // PartFileName(false)
  } cases[] = {
      {"Content-Type: application/pdf; name=\"r.pdf\"", "r.pdf", "r.pdf"},
      {"Content-Disposition: attachment; filename=\"..\\\\x/y:z.doc\"", "z.doc", "z.doc"},
      {"Content-Disposition: attachment; filename=\"../../etc/passwd\"", "passwd", "passwd"},
      {"Content-Disposition: attachment; filename=\"..\"", "_..", "_.."},
      {"Content-Disposition: attachment; filename=.", "_.", "_."},
      {"Content-Disposition: attachment; filename=\".doc\"", "_.doc", "_.doc"},
      {"Content-Disposition: attachment; filename=\"a?b*.txt\"", "a_b_.txt", "a_b_.txt"},
      // names are UTF-8, converted once from their declared charset, else from the ANSI code page
      {"Content-Disposition: attachment; filename==?iso-8859-1?Q?d=E9j=E0.txt?=",
       "d\xC3\xA9j\xC3\xA0.txt", "d\xC3\xA9j\xC3\xA0.txt"},
      {"Content-Type: application/pdf; name=\"=?utf-8?Q?caf=C3=A9.pdf?=\"", "caf\xC3\xA9.pdf",
       "caf\xC3\xA9.pdf"},
      {"Content-Disposition: attachment; filename*=UTF-8''caf%C3%A9.pdf; filename=x.pdf",
       "caf\xC3\xA9.pdf", "caf\xC3\xA9.pdf"},
      {"Content-Disposition: attachment; filename=\"caf\xE9.pdf\"", "caf\xC3\xA9.pdf",
       "caf\xC3\xA9.pdf"},
      {"Content-Type: text/plain; charset=utf-8; name=\"caf\xC3\xA9.txt\"", "caf\xC3\xA9.txt",
       "caf\xC3\xA9.txt"},
      // control characters (ESC, DEL, C1) become '_'
      {"Content-Disposition: attachment; filename=\"a\x1B[31m\x7F.txt\"", "a_[31m_.txt",
       "a_[31m_.txt"},
      {"Content-Disposition: attachment; filename=\"=?utf-8?Q?x=C2=85y=C2=9F.txt?=\"", "x_y_.txt",
       "x_y_.txt"},
      {"Content-Disposition: attachment; filename=\"x\x85y.txt\"", "x\xE2\x80\xA6y.txt",
       "x\xE2\x80\xA6y.txt"},
      {"Content-Type: application/octet-stream", "", "application_octet-stream.txt"},
      {"Content-Type: image/x-png", "", "image_unknown MIME subtype.txt"},
      {"Content-Type: audio/basic", "", "audio.au"},
  };
  for (const auto& c : cases) {
    TMimeMsg m(c.header + std::string("\r\n\r\nx"));
    EXPECT_EQ(m.PartFileName(true), c.named) << c.header;
    EXPECT_EQ(m.PartFileName(false), c.always) << c.header;
  }

  // Long names are shortened before the extension to whole UTF-8 characters.
  std::string cjk51, cjk100;
  // Each character takes three bytes, so with .pdf the names are 157 and 304 bytes long. The first
  // must stay whole, the second must be cut.
  for (int i = 0; i < 51; ++i) cjk51 += "\xE6\x96\x87";  // U+6587
  for (int i = 0; i < 100; ++i) cjk100 += "\xE6\x96\x87";
  auto percent = [](const std::string& s) {
    std::string r;
    char buf[4];
    for (unsigned char c : s) {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      r += buf;
    }
    return r;
  };
  TMimeMsg m51("Content-Disposition: attachment; filename*=utf-8''" + percent(cjk51) +
               ".pdf\r\n\r\nx");
  EXPECT_EQ(m51.PartFileName(true), cjk51 + ".pdf");
  TMimeMsg m100("Content-Disposition: attachment; filename*=utf-8''" + percent(cjk100) +
                ".pdf\r\n\r\nx");
  std::string shortened = m100.PartFileName(true);
  EXPECT_LE(shortened.size(), kMaxPartNameBytes);
  // Rounds the room before .pdf down to a multiple of three bytes, so no character is cut in half.
  // Were the limit 200, 196 bytes would be free and 195 used, which is 65 characters.
  EXPECT_EQ(shortened, cjk100.substr(0, (kMaxPartNameBytes - 4) / 3 * 3) + ".pdf");
  std::string plain(300, 'a');
  EXPECT_EQ(PartNameForFileSystem(plain + ".txt"),
            std::string(kMaxPartNameBytes - 4, 'a') + ".txt");
  EXPECT_EQ(PartNameForFileSystem(plain).size(), kMaxPartNameBytes);
}

TEST_F(MimeSave, AttachedMessagesAndBackslashNames) {
  const std::string text =
      "Subject: outer\r\nContent-Type: multipart/mixed; boundary=o\r\n\r\n"
      "--o\r\nContent-Type: text/plain\r\n\r\nouter text\r\n"
      "--o\r\nContent-Type: message/rfc822\r\n\r\n"
      "Subject: Re: a\\b/c?\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
      "--i\r\nContent-Type: text/plain\r\n\r\ninner text\r\n"
      "--i\r\nContent-Type: image/gif; name=\"in.gif\"\r\n\r\nGIF\r\n"
      "--i--\r\n"
      "--o--\r\n";
  {
    TMimeMsg m(text);
    TScriptedPolicy policy;
    DecodeLeaves(policy, true);  // the attached message as one file
    TMimeSaver({}, &policy).SaveAs(m, P("Mail.htm"), stTextPreferredWithAttachments);
    // The subject gives the name: ':', '/' and '?' become '_', while '\' stays, being a plain
    // character of a name here. The attached message's own parts do not appear, as it was saved as
    // one file.
    EXPECT_EQ(Files(), "Mail.txt|Re_ a\\b_c_.eml");
    EXPECT_EQ(Read(P("Re_ a\\b_c_.eml")).substr(0, 20), "Subject: Re: a\\b/c?\r");
  }
  fs::remove_all(dir);
  fs::create_directory(dir);
  {
    // Opened up: its parts are named in the same folder; text parts of an attached message
    // are named from their type.
    Write(P("Mail"), "a file without extension");
    TMimeMsg m(text);
    TScriptedPolicy policy;
    DecodeLeaves(policy, false);
    TMimeSaver({}, &policy).SaveAs(m, P("Mail.htm"), stTextPreferredWithAttachments);
    // The text of the attached message is not joined to Mail.txt; having no name, it is called
    // text.txt after its type. The file Mail, there before, does not get in the way of Mail.txt.
    EXPECT_EQ(Files(), "Mail|Mail.txt|in.gif|text.txt");
    EXPECT_EQ(Read(P("text.txt")), "inner text");  // a file of its own: its bytes
  }
  {
    // An attached message named after its subject: UTF-8 from the subject's charsets, once.
    TMimeMsg m(
        "Subject: outer\r\nContent-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: =?utf-8?Q?R=C3=A9union?= caf\xE9\x1B!\r\n\r\ninner\r\n--o--\r\n");
    TScriptedPolicy policy;
    DecodeLeaves(policy, true);
    std::vector<std::string> names;
    policy.OnPartSaved = [&](const TMimeMsg&, const std::string& name, bool) {
      names.push_back(fs::path(name).filename().string());
    };
    TMimeSaver({}, &policy).SaveAs(m, P("Mail.htm"), stAttachmentsOnly);
    // The encoded word is UTF-8 and the bare 0xE9 behind it is read in the ANSI code page; both
    // end as é in UTF-8, C3 A9. ESC becomes '_'.
    EXPECT_EQ(names, std::vector<std::string>{"R\xC3\xA9union caf\xC3\xA9_!.eml"});
  }
}

TEST_F(MimeSave, UuencodedBlocksAreExtracted) {
  // In the encoded line '#' stands for 3 bytes, its code less 32. The four characters after it are
  // 26, 6, 36 and 33 in the same way, which make the bits of 0x68, 0x69 and 0x21: "hi!". The line
  // with the lone backquote has length 0 and ends the data.
  TMimeMsg m(
      "Subject: uu\r\nDate: Tue, 4 Mar 2003 09:05:08 +0100\r\n\r\n"
      "see attached\r\n"
      "begin 644 hi.txt\r\n#:&DA\r\n`\r\nend\r\n");
  TScriptedPolicy policy;
  DecodeLeaves(policy);
  TMimeSaver saver({}, &policy);
  saver.SaveAs(m, P("U.eml"), stTextPreferredWithAttachments);
  EXPECT_EQ(Files(), "U.txt|hi.txt");
  // The block from begin to end is out of the text page. The line break before it stays: it
  // belongs to the text, as no MIME delimiter follows.
  EXPECT_EQ(Read(P("U.txt")), kBom + "see attached\r\n");
  EXPECT_EQ(Read(P("hi.txt")), "hi!");
  saver.SaveAs(m, P("U.eml"), stMailWithAttachments);  // the raw save keeps the blocks
  EXPECT_EQ(Read(P("U.eml")), m.Body.Text);
}

TEST_F(MimeSave, ExistingPartFiles) {
  TMimeMsg m(kAlternative);
  TScriptedPolicy policy;
  DecodeLeaves(policy);
  // One name is taken by other content, the other by exactly the page to be saved, so one save
  // shows both outcomes: the text moves to _001 and the HTML is reported as found.
  Write(P("Name.txt"), "different");
  Write(P("Name.htm"), kMeta + kHiPage);
  std::vector<std::string> saved;
  policy.OnPartSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
    saved.push_back(fs::path(name).filename().string() + (written ? "+" : "-"));
  };
  TMimeSaver({.CompareContents = true}, &policy)
      .SaveAs(m, P("Name.eml"), stTextPreferredWithAttachments);
  EXPECT_EQ(Files(), "Name.htm|Name.txt|Name_001.txt");
  EXPECT_EQ(Read(P("Name.txt")), "different");
  EXPECT_EQ(saved, (std::vector<std::string>{"Name_001.txt+", "Name.htm-"}));
  // The found file is given the date of the mail although StampFileDate is off.
  EXPECT_EQ(MTime(P("Name.htm")), kPlainUnix);
}

// Two savers with their own options and policies on one parsed message: each gets its own
// files and hears only of its own; neither leaves anything behind for the other.
TEST_F(MimeSave, SaversOnOneMessageKeepTheirOwnOptions) {
  const TMimeMsg m(kAlternative);
  TScriptedPolicy pagePolicy, plainPolicy;
  DecodeLeaves(pagePolicy);
  DecodeLeaves(plainPolicy);
  std::vector<std::string> pageFiles, plainFiles;
  pagePolicy.OnPartSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
    if (written) pageFiles.push_back(fs::path(name).filename().string());
  };
  plainPolicy.OnPartSaved = [&](const TMimeMsg&, const std::string& name, bool written) {
    if (written) plainFiles.push_back(fs::path(name).filename().string());
  };
  TMimeSaver pages(
      {.AddMailInfo = true, .CompareContents = true, .StampFileDate = true, .TextToHtml = true},
      &pagePolicy);
  TMimeSaver plain({}, &plainPolicy);
  fs::create_directory(P("pages"));
  fs::create_directory(P("plain"));
  pages.SaveAs(m, P("pages/Name.eml"), stTextPreferredWithAttachments);
  plain.SaveAs(m, P("plain/Name.eml"), stTextPreferredWithAttachments);
  // Runs after the other saver has used the same message, so anything it had left behind there
  // would show in these files.
  pages.SaveAs(m, P("pages/Again.eml"), stTextPreferredWithAttachments);

  EXPECT_EQ(Files(),
            "pages/Again.htm|pages/Again_001.htm|pages/Name.htm|pages/Name_001.htm|"
            "plain/Name.htm|plain/Name.txt");
  EXPECT_EQ(pageFiles,
            (std::vector<std::string>{"Name.htm", "Name_001.htm", "Again.htm", "Again_001.htm"}));
  EXPECT_EQ(plainFiles, (std::vector<std::string>{"Name.txt", "Name.htm"}));
  EXPECT_EQ(Read(P("plain/Name.txt")), kBom + "caf\xC3\xA9\r\nline2");
  EXPECT_EQ(Read(P("plain/Name.htm")), kMeta + kHiPage);
  EXPECT_EQ(Read(P("pages/Again.htm")), Read(P("pages/Name.htm")));
  EXPECT_EQ(Read(P("pages/Name.htm")).rfind(kMeta + m.MailInfoHtml() + "<html>", 0), 0u);
  EXPECT_EQ(MTime(P("pages/Name.htm")), kPlainUnix);
  EXPECT_NE(MTime(P("plain/Name.txt")), kPlainUnix);
}

// Reading a parsed message, and saving it in every way, leave it as the parser made it: the
// problems logged while parsing stay as they were and nothing is added to them.
TEST_F(MimeSave, ReadsAndSavesLeaveTheParsedMessageAsItWas) {
  // The fields hold values the parser does not know, among them the encoding x-gzip64 and the
  // disposition sideways, so that its log has entries before any reading starts.
  const TMimeMsg m(
      "Subject: =?x-unknown?Q?odd?=\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: foo/bar\r\nContent-Transfer-Encoding: x-gzip64\r\n\r\nodd\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: sideways\r\n\r\ntext\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\nContent-Type: image/html\r\n\r\nx\r\n"
      "--b--\r\n");
  // std::function and not auto, because the lambda calls itself by name. The brackets keep the
  // logs of the parts apart, so an entry that moved from one part to another would change the text
  // too.
  std::function<void(const TMimeMsg&, std::string&)> errorsOf = [&](const TMimeMsg& n,
                                                                    std::string& out) {
    out += "[" + n.Errors + "]";
    for (const auto& c : n.Parts) errorsOf(*c, out);
  };
  std::string before;
  errorsOf(m, before);
  // Makes sure there is something to lose: with an empty log the final comparison would prove much
  // less.
  EXPECT_NE(before.find("Error on reading content-transfer-encoding"), std::string::npos) << before;
  EXPECT_NE(before.find("Error on reading content-disposition"), std::string::npos) << before;

  std::function<void(const TMimeMsg&)> readAll = [&](const TMimeMsg& n) {
    for (const char* field :
         {"Subject", "Content-Type", "Content-Disposition", "Missing", "From", "Date"}) {
      (void)n.FieldValue(field, true);
      (void)n.UndecodedFieldValue(field, false);
    }
    (void)n.PartFileName(false);
    (void)n.MailInfoHtml();
    (void)n.WithoutAttachments();
    (void)MessageDateFromHeaders(n);
    for (const auto& c : n.Parts) readAll(*c);
  };
  readAll(m);
  for (int t = stGroup; t <= stReserved14; ++t) {
    TMimeSaver saver({.AddMailInfo = true, .CompareContents = true, .StampFileDate = true});
    saver.SaveAs(m, P("m" + std::to_string(t) + ".eml"), *SaveTypeFromNumber(t));
  }
  std::string after;
  errorsOf(m, after);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace corvana
