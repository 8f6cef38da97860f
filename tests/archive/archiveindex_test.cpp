#include "archive/archiveindex.h"
#include "archive/archivedelete.h"
#include "recordingsink.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/foldergif.h"
#include "archive/qvprofiles.h"
#include "archive/typeicons.h"

namespace corvana {
namespace {

// The sink of the tests: questions answered from a script (each a Yes/No confirmation).
class TestHost : public test::TRecordingSink {
public:
  TestHost() {
    Answer = [this](const TQuestion& q) {
      EXPECT_EQ(q.Type, TMsgDlgType::mtConfirmation);
      EXPECT_EQ(q.Buttons, mbYesNo);
      if (Answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << q.Text;
        return mbNo;
      }
      TMsgDlgBtn a = Answers.front();
      Answers.pop_front();
      return a;
    };
  }
  // Messages are a failure unless a test expects them.
  bool NoticesExpected = false;
  void Notice(const std::string& text) override {
    if (NoticesExpected) Notices.push_back(text);
    else ADD_FAILURE() << "message: " << text;
  }
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest&) override {
    ADD_FAILURE() << "unexpected profile dialog";
    return {};
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
void MakeDirs(const std::string& path) { (void)!system(("mkdir -p '" + path + "'").c_str()); }

const std::string kSpacer = "   <tr>\r\n    <td height=10></td>\r\n   </tr>\r\n";

std::string HeaderCells(const std::string& anchor, const std::string& name) {
  return "    <td valign=top bgcolor=\"#999999\"><a name=\"" + anchor + "\"></a><b>" + name +
         "</b></td>\r\n    <td valign=top bgcolor=\"#999999\"><a href=\"#topofpage\">Top</a>"
         "</td>\r\n";
}
std::string Row(const std::string& anchor, const std::string& name, const std::string& cell) {
  return "   <tr>\r\n" + HeaderCells(anchor, name) + "    <td bgcolor=\"#BBBBBB\">\r\n" + cell +
         "    </td>\r\n   </tr>\r\n";
}
std::string FolderLink(const std::string& link, const std::string& name) {
  return "     <a href=\"" + link + "\"><img border=0 src=\"folder.gif\"></a> <a href=\"" + link +
         "\">" + name + "</a><br>\r\n";
}
std::string FileLink(const std::string& u, const std::string& ext, const std::string& shown) {
  return "     <a href=\"" + u + "\"><img border=0 src=\"pngs/" + ext + ".png\"></a> <a href=\"" +
         u + "\">" + shown + "</a><br>\r\n";
}

class ArchiveIndexTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    char tmpl[] = "/tmp/corvana-archive-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    dir_ = base_ + "/Mail Archive";  // as the file system spells it
    options_.Root = base_ + "/Mail Archive/";
    options_.DataFolder = base_ + "/program";
    options_.Icons = &icons_;
    MakeDirs(dir_);
  }
  void TearDown() override { (void)!system(("rm -rf '" + base_ + "'").c_str()); }

  std::string base_, dir_;
  TTypeIcons icons_{std::vector<std::string>{}};  // no theme: the plain page
  TArchiveIndexOptions options_;
  TestHost host_;
};

TEST(UrlPathTest, KeepsTheSafeCharactersAndEncodesTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Home/Inbox/a b&c.doc", "Home/Inbox/a%20b%26c.doc"},
      {"Home/a\\b.doc", "Home/a%5Cb.doc"},  // '\' is a character of a name
      {"!#$%()*+,-./09:;=?@AZ[]^_`az{|}~\x7F", "!#$%()*+,-./09:;=?@AZ[]^_`az{|}~\x7F"},
      {"\"'<>&", "%22%27%3C%3E%26"},
      {std::string("\x01\t \xE9\xFF", 5), "%01%09%20%E9%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlPath(c.in), c.out) << c.in;
}

TEST(ShortenPathTextTest, KeepsTheHeadAndAsMuchOfTheTailAsFits) {
  EXPECT_EQ(ShortenPathText("/Archive/x", 60), "/Archive/x");
  EXPECT_EQ(ShortenPathText("/home/Archive/Very long folder name/Inbox/", 20), "/home/.../Inbox/");
  EXPECT_LE(ShortenPathText(std::string(100, 'a'), 20).size(), 20u);
}

TEST_F(ArchiveIndexTest, HeaderCarriesTodaysShortDate) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32];
  strftime(date, sizeof date, "%m/%d/%y", &tm);  // the C locale's short date
  EXPECT_EQ(IndexPageHeader(),
            std::string("<html>\r\n<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                        "charset=ISO-8859-1\"></head> <body bgcolor=\"#888888\"><font "
                        "face=\"Tahoma,Verdana,Arial,Helvetica,Microsoft Sans Serif\" "
                        "size=\"2\">\r\n  <center><h2>Mail archive - ") +
                date +
                "<br><font size=\"1\"><b>(click on a folder to view its content)</b></font>"
                "</h2></center >\r\n  <a name=\"topofpage\"></a>\r\n  <table border=0 "
                "width=\"100%\">\r\n");
}

TEST_F(ArchiveIndexTest, RebuildWritesTheRootPageOnePagePerDirectoryAndTheIcons) {
  MakeDirs(dir_ + "/Home/Inbox");
  MakeDirs(dir_ + "/Home/Sent");
  WriteFile(dir_ + "/Home/Inbox/a b&c.doc", "x");
  WriteFile(dir_ + "/Home/Inbox/README", "x");
  WriteFile(dir_ + "/Home/Inbox/.hidden", "x");
  WriteFile(dir_ + "/loose.txt", "x");  // files of the root are not listed

  // The icons directory appears during the first rebuild; the second also writes its page.
  RebuildArchiveIndex(host_, options_);
  RebuildArchiveIndex(host_, options_);

  const std::string header = IndexPageHeader(), footer = IndexPageFooter();
  EXPECT_EQ(
      ReadFile(dir_ + "/Home.html"),
      header + kSpacer +
          Row("-1Home", "Home", FolderLink("#0Inbox", "Inbox") + FolderLink("#0Sent", "Sent")) +
          Row("0Inbox", "Inbox",
              FileLink("Home/Inbox/a%20b%26c.doc", "doc", "a b&amp;c") +
                  FileLink("Home/Inbox/README", "", "README")) +
          kSpacer + Row("0Sent", "Sent", "") + footer);
  EXPECT_EQ(ReadFile(dir_ + "/archiveindex.html"),
            header + kSpacer +
                Row("-1Mail Archive", "Mail Archive", FolderLink("Home.html", "Home")) + footer);
  // The icons directory gets its page, with an empty table, and no row anywhere.
  EXPECT_EQ(ReadFile(dir_ + "/pngs.html"), header + footer);
  EXPECT_EQ(ReadFile(dir_ + "/folder.gif"),
            std::string(reinterpret_cast<const char*>(kFolderGif), kFolderGifSize));
  EXPECT_TRUE(Exists(dir_ + "/pngs/doc.png"));
  EXPECT_TRUE(Exists(dir_ + "/pngs/.png"));
  EXPECT_FALSE(Exists(dir_ + "/pngs/txt.png"));
  EXPECT_EQ(host_.Pages, (std::vector<std::string>(2, dir_ + "/archiveindex.html")));
}

TEST_F(ArchiveIndexTest, ThumbnailsReplaceTheIconsOfImagesOnlyWhenSwitchedOn) {
  MakeDirs(dir_ + "/Pics");
  WriteFile(dir_ + "/Pics/photo.JPG", "x");
  const std::string thumb =
      "     <a href=\"Pics/photo.JPG\"><img border=0 src=\"Pics/photo.JPG\" width=80 "
      "height=50\"></a> <a href=\"Pics/photo.JPG\">photo</a><br>\r\n";
  options_.BuildIndexWithImages = true;
  EXPECT_EQ(IndexRows(options_, options_.Root + "Pics", true, 0), Row("-1Pics", "Pics", thumb));
  EXPECT_FALSE(Exists(dir_ + "/pngs/JPG.png"));
  options_.BuildIndexWithImages = false;
  EXPECT_EQ(IndexRows(options_, options_.Root + "Pics", true, 0),
            Row("-1Pics", "Pics", FileLink("Pics/photo.JPG", "JPG", "photo")));
  EXPECT_TRUE(Exists(dir_ + "/pngs/JPG.png"));
}

// The mailbox files of an mbox tree have no extension of their own: a folder "a.b" or "p.jpg"
// is shown by its whole name with the mailbox picture, never as a "b" file or a thumbnail.
TEST_F(ArchiveIndexTest, MailboxFilesShowTheirWholeNameAndTheMailboxPicture) {
  MakeDirs(dir_ + "/Mail/Inbox.sbd");
  WriteFile(dir_ + "/Mail/Inbox", "From a Thu Jan  1 00:00:00 1970\n\nx\n");
  WriteFile(dir_ + "/Mail/Inbox.sbd/a.b",
            "From a Thu Jan  1 00:00:00 1970\n\n>From x\n"
            "From b Thu Jan  1 00:00:00 1970\n\ny\n");
  WriteFile(dir_ + "/Mail/Inbox.sbd/p.jpg", "");
  auto mailbox = [](const std::string& u, const std::string& shown, const std::string& count) {
    return "     <a href=\"" + u + "\"><img border=0 src=\"pngs/mbox.png\"></a> <a href=\"" + u +
           "\">" + shown + "</a> (" + count + ")<br>\r\n";
  };
  options_.BuildIndexWithImages = true;
  EXPECT_EQ(
      IndexRows(options_, options_.Root + "Mail", true, 0),
      Row("-1Mail", "Mail",
          mailbox("Mail/Inbox", "Inbox", "1 message") + FolderLink("#0Inbox.sbd", "Inbox.sbd")) +
          Row("0Inbox.sbd", "Inbox.sbd",
              mailbox("Mail/Inbox.sbd/a.b", "a.b", "2 messages") +
                  mailbox("Mail/Inbox.sbd/p.jpg", "p.jpg", "0 messages")));
  EXPECT_TRUE(Exists(dir_ + "/pngs/mbox.png"));
  EXPECT_FALSE(Exists(dir_ + "/pngs/.png"));
  EXPECT_FALSE(Exists(dir_ + "/pngs/b.png"));
  EXPECT_FALSE(Exists(dir_ + "/pngs/jpg.png"));
}

TEST_F(ArchiveIndexTest, NamesThatHtmlGivesAMeaningCannotChangeThePage) {
  MakeDirs(dir_ + "/A\"><script>x");
  WriteFile(dir_ + "/A\"><script>x/b\"c.e\"x", "x");
  TArchiveIndexOptions o = options_;
  std::string rows =
      IndexRows(o, o.Root, false, 0) + IndexRows(o, o.Root + "A\"><script>x", true, 0);
  EXPECT_EQ(rows.find("<script>"), std::string::npos);
  EXPECT_NE(rows.find("A&quot;&gt;&lt;script&gt;x.html"), std::string::npos);
  EXPECT_NE(rows.find("src=\"pngs/e%22x.png\""), std::string::npos);
  EXPECT_TRUE(Exists(dir_ + "/pngs/e\"x.png"));
}

TEST_F(ArchiveIndexTest, NamesOutsideAsciiAreCharacterReferencesAndLinksKeepTheirBytes) {
  MakeDirs(dir_ +
           "/B\xC3\xA4"
           "der");
  WriteFile(dir_ +
                "/B\xC3\xA4"
                "der/Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x82\xAC.doc",
            "x");
  WriteFile(dir_ +
                "/B\xC3\xA4"
                "der/caf\xE9.txt",
            "x");  // not UTF-8: a Windows name
  EXPECT_EQ(
      IndexRows(options_, options_.Root, false, 0),
      kSpacer + Row("-1Mail Archive", "Mail Archive", FolderLink("B&#228;der.html", "B&#228;der")));
  EXPECT_EQ(IndexRows(options_,
                      options_.Root + "B\xC3\xA4"
                                      "der",
                      true, 0),
            Row("-1B&#228;der", "B&#228;der",
                FileLink("B%C3%A4der/caf%E9.txt", "txt", "caf&#233;") +
                    FileLink("B%C3%A4der/Gr%C3%BC%C3%9F"
                             "e%20%E2%82%AC.doc",
                             "doc", "Gr&#252;&#223;e &#8364;")));
}

TEST_F(ArchiveIndexTest, TypeIconsAreWrittenOnceAndNeverFollowedIntoLinks) {
  MakeDirs(dir_ + "/Home");
  WriteFile(dir_ + "/Home/a.doc", "x");
  MakeDirs(dir_ + "/pngs");
  WriteFile(dir_ + "/pngs/doc.png", "kept");
  // A link back to the root would make the walk endless; a link to a file is listed.
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/Home/loop").c_str()), 0);
  WriteFile(base_ + "/outside.txt", "x");
  ASSERT_EQ(symlink((base_ + "/outside.txt").c_str(), (dir_ + "/Home/link.txt").c_str()), 0);
  RebuildArchiveIndex(host_, options_);
  EXPECT_EQ(ReadFile(dir_ + "/pngs/doc.png"), "kept");
  std::string page = ReadFile(dir_ + "/Home.html");
  EXPECT_EQ(page.find("loop"), std::string::npos);
  EXPECT_NE(page.find("Home/link.txt"), std::string::npos);
}

// A page replaces only a page of the index: a file of the user's, a FIFO or a link at a page's
// name is left as it is (and nothing blocks on the FIFO), and the rebuild says which pages it
// did not write.
TEST_F(ArchiveIndexTest, PagesReplaceOnlyPagesOfTheIndex) {
  for (const char* d : {"Home", "Notes", "Pipe", "Link"}) MakeDirs(dir_ + "/" + d);
  WriteFile(dir_ + "/Home/a.eml", "x");
  EXPECT_TRUE(RebuildArchiveIndex(host_, options_).size() == 0u);
  ASSERT_TRUE(IsIndexPage(dir_ + "/Home.html"));
  ASSERT_TRUE(IsIndexPage(dir_ + "/Notes.html"));
  WriteFile(dir_ + "/Home/b.eml", "x");
  WriteFile(dir_ + "/Notes.html", "<p>my notes</p>");
  ::unlink((dir_ + "/Pipe.html").c_str());
  ASSERT_EQ(::mkfifo((dir_ + "/Pipe.html").c_str(), 0600), 0);
  ::unlink((dir_ + "/Link.html").c_str());
  WriteFile(base_ + "/outside.html", "outside");
  ASSERT_EQ(symlink((base_ + "/outside.html").c_str(), (dir_ + "/Link.html").c_str()), 0);

  std::vector<std::string> skipped = RebuildArchiveIndex(host_, options_);
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_NE(skipped[0].find("Link.html"), std::string::npos);
  EXPECT_NE(skipped[1].find("Notes.html"), std::string::npos);
  EXPECT_NE(skipped[2].find("Pipe.html"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ + "/Notes.html"), "<p>my notes</p>");
  EXPECT_EQ(ReadFile(base_ + "/outside.html"), "outside");
  struct stat st;
  ASSERT_EQ(lstat((dir_ + "/Pipe.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(ReadFile(dir_ + "/Home.html").find("b.eml"), std::string::npos);  // replaced
  EXPECT_FALSE(IsIndexPage(dir_ + "/Pipe.html"));
}

// Nothing is created through a symbolic link below the root.
TEST_F(ArchiveIndexTest, IconsAreNeverWrittenThroughALinkBelowTheRoot) {
  MakeDirs(dir_ + "/Home");
  WriteFile(dir_ + "/Home/a.doc", "x");
  MakeDirs(base_ + "/elsewhere");
  ASSERT_EQ(symlink((base_ + "/elsewhere").c_str(), (dir_ + "/pngs").c_str()), 0);
  // The icon is not made, the pages are, and the rebuild says which icon is missing.
  const std::vector<std::string> problems = RebuildArchiveIndex(host_, options_);
  EXPECT_FALSE(Exists(base_ + "/elsewhere/doc.png"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("pngs/doc.png"), std::string::npos) << problems[0];
  EXPECT_TRUE(Exists(dir_ + "/Home.html"));
  EXPECT_TRUE(Exists(dir_ + "/archiveindex.html"));
}

TEST_F(ArchiveIndexTest, WithoutARootTheCurrentDirectoryIsIndexed) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  MakeDirs(dir_ + "/Home");
  options_.Root.clear();
  RebuildArchiveIndex(host_, options_);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(Exists(dir_ + "/folder.gif"));
  EXPECT_TRUE(Exists(dir_ + "/Home.html"));
  EXPECT_NE(ReadFile(dir_ + "/archiveindex.html").find("<a href=\"Home.html\">"),
            std::string::npos);
}

TEST_F(ArchiveIndexTest, ShowArchiveFallsBackToTheStartPage) {
  ShowArchive(host_, options_.Root, options_.DataFolder);
  ShowArchive(host_, options_.Root, options_.DataFolder + "/");
  WriteFile(dir_ + "/archiveindex.html", "x");
  ShowArchive(host_, options_.Root, options_.DataFolder);
  EXPECT_EQ(host_.Pages, (std::vector<std::string>{base_ + "/program/Default.htm",
                                                   base_ + "/program/Default.htm",
                                                   dir_ + "/archiveindex.html"}));
}

TEST_F(ArchiveIndexTest, DeleteLastSavedRemovesOnlyWhatTheRunCreatedBelowItsRoots) {
  MakeDirs(dir_ + "/Home/Inbox");
  MakeDirs(dir_ + "/Home/Sent");
  MakeDirs(dir_ + "/Other/Deep");
  MakeDirs(base_ + "/copies/store");
  WriteFile(dir_ + "/Home/Inbox/a.eml", "a");
  WriteFile(dir_ + "/Home/Inbox/b.eml", "b");
  WriteFile(dir_ + "/Home/Sent/old.eml", "old");  // not of the run
  WriteFile(dir_ + "/Other/Deep/c.eml", "c");
  WriteFile(base_ + "/copies/store/Inbox.dbx", "d");  // outside the archive root
  std::vector<std::string> files = {
      options_.Root + "Home/Inbox/a.eml", options_.Root + "Home/Inbox/b.eml",
      options_.Root + "Other/Deep/c.eml", base_ + "/copies/store/Inbox.dbx",
      options_.Root + "Home/../Home/Sent/old.eml"};  // a name that climbs is never followed
  // "Home" existed before the run; "Other" did not. Folders outside the root and the root
  // itself are listed too: none of them may go.
  std::vector<std::string> folders = {dir_ + "/Home/Inbox", dir_ + "/Other", dir_ + "/Other/Deep",
                                      base_ + "/copies/store", dir_};
  const std::vector<std::string> roots = {options_.Root};

  host_.Answers = {mbYes};
  EXPECT_TRUE(DeleteLastSaved(host_, options_, files, folders, roots));

  EXPECT_EQ(host_.Asked,
            (std::vector<std::string>{"This will delete all files created during the last "
                                      "archiving.\r\n\r\nContinue ?"}));
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(folders.empty());
  EXPECT_FALSE(Exists(dir_ + "/Home/Inbox"));
  EXPECT_FALSE(Exists(dir_ + "/Other"));
  EXPECT_TRUE(Exists(dir_ + "/Home/Sent/old.eml"));
  EXPECT_TRUE(Exists(base_ + "/copies/store/Inbox.dbx"));
  EXPECT_TRUE(Exists(dir_));
  // The index is rebuilt and the window hidden with its lines restored.
  EXPECT_EQ(ReadFile(dir_ + "/Home.html").find("Inbox"), std::string::npos);
  ASSERT_FALSE(host_.Progresses.empty());
  EXPECT_EQ(host_.Progresses.front().Caption, "Last Archived Files Deletion");
  EXPECT_FALSE(host_.Progresses.front().Line3Visible);
  EXPECT_FALSE(host_.Progresses.back().Visible);
  EXPECT_TRUE(host_.Progresses.back().Line3Visible);
  bool sawDirectories = false, sawRebuild = false;
  for (const TJobProgress& s : host_.Progresses) {
    sawDirectories = sawDirectories || s.Line1 == "Removing Directories";
    sawRebuild = sawRebuild || s.Line1 == "Rebuilding Archive Index";
  }
  EXPECT_TRUE(sawDirectories);
  EXPECT_TRUE(sawRebuild);
}

// A link put below the root after the run leads nowhere: what lies behind it stays.
TEST_F(ArchiveIndexTest, DeleteLastSavedNeverFollowsALinkBelowTheRoot) {
  MakeDirs(base_ + "/elsewhere/Box");
  WriteFile(base_ + "/elsewhere/Box/m.eml", "keep");
  ASSERT_EQ(::symlink((base_ + "/elsewhere").c_str(), (dir_ + "/Linked").c_str()), 0);
  std::vector<std::string> files = {options_.Root + "Linked/Box/m.eml"};
  std::vector<std::string> folders = {dir_ + "/Linked/Box", dir_ + "/Linked"};
  host_.Answers = {mbYes};
  EXPECT_TRUE(DeleteLastSaved(host_, options_, files, folders, {options_.Root}));
  EXPECT_TRUE(Exists(base_ + "/elsewhere/Box/m.eml"));
  EXPECT_TRUE(Exists(base_ + "/elsewhere/Box"));
}

// Saved names are file-system paths: names outside ASCII are found as they were written.
TEST_F(ArchiveIndexTest, DeleteLastSavedFindsNamesOutsideAscii) {
  MakeDirs(dir_ + "/Caf\xC3\xA9");
  WriteFile(dir_ + "/Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9.eml", "r");
  std::vector<std::string> files = {options_.Root + "Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9.eml"};
  std::vector<std::string> folders = {dir_ + "/Caf\xC3\xA9"};
  host_.Answers = {mbYes};
  EXPECT_TRUE(DeleteLastSaved(host_, options_, files, folders, {options_.Root}));
  EXPECT_FALSE(Exists(dir_ + "/Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9.eml"));
  EXPECT_FALSE(Exists(dir_ + "/Caf\xC3\xA9"));
}

TEST_F(ArchiveIndexTest, DeleteLastSavedDeclinedOrCancelledKeepsTheList) {
  MakeDirs(dir_ + "/Box");
  std::vector<std::string> files;
  for (int i = 0; i < 50; ++i) {
    std::string name = "m" + std::to_string(100 + i) + ".eml";
    WriteFile(dir_ + "/Box/" + name, "x");
    files.push_back(options_.Root + "Box/" + name);
  }
  const std::vector<std::string> saved = files;
  std::vector<std::string> folders = {dir_ + "/Box"};
  host_.Answers = {mbNo};
  EXPECT_FALSE(DeleteLastSaved(host_, options_, files, folders, {options_.Root}));
  EXPECT_EQ(files, saved);
  EXPECT_TRUE(Exists(dir_ + "/Box/m100.eml"));

  // A cancel that comes with the progress of file 20 stops before file 20 is deleted.
  host_.Answers = {mbYes};
  host_.Token.Request();  // a stale flag is cleared first
  host_.OnProgress = [this](const TJobProgress& p) {
    if (p.Line1 == "Removing Files" && p.ItemsDone == 20) host_.Token.Request();
  };
  EXPECT_FALSE(DeleteLastSaved(host_, options_, files, folders, {options_.Root}));
  EXPECT_EQ(files, saved);
  EXPECT_EQ(folders, std::vector<std::string>{dir_ + "/Box"});
  EXPECT_FALSE(Exists(dir_ + "/Box/m119.eml"));
  EXPECT_TRUE(Exists(dir_ + "/Box/m120.eml"));
  EXPECT_TRUE(Exists(dir_ + "/Box/m149.eml"));
  EXPECT_FALSE(Exists(dir_ + "/archiveindex.html"));
  EXPECT_FALSE(host_.Progresses.back().Visible);
}

TEST_F(ArchiveIndexTest, ClearArchiveAsksOncePerRootAndNeverFollowsLinks) {
  const std::string rootA = base_ + "/A/", rootB = base_ + "/B/", rootC = base_ + "/C/";
  MakeDirs(base_ + "/A/x/y");
  MakeDirs(base_ + "/B");
  MakeDirs(base_ + "/C");
  MakeDirs(base_ + "/keep");
  WriteFile(base_ + "/A/one.eml", "1");
  WriteFile(base_ + "/A/.hidden", "h");
  WriteFile(base_ + "/A/x/odd\\..\\name", "o");  // '\' in a file-system name
  WriteFile(base_ + "/A/x/y/two.eml", "2");
  WriteFile(base_ + "/B/b.eml", "b");
  WriteFile(base_ + "/C/c.eml", "c");
  WriteFile(base_ + "/keep/precious.eml", "p");
  ASSERT_EQ(symlink((base_ + "/keep").c_str(), (base_ + "/A/x/link").c_str()), 0);

  std::vector<TArchiveRootEntry> profiles = {
      {0, base_ + "/ignored-group/"},  // a group
      {2, rootA},
      {5, base_ + "/a/"},  // the same root without regard to case
      {1, rootC},          // "Do not archive"
      {12, rootC},         // "Always skip"
      {9, rootB},
      {2, rootA},
      {7, rootB},  // answered No before: not asked again
      {13, rootC},
      {3, ""},  // no root: nothing to ask
  };
  host_.Answers = {mbYes, mbNo, mbYes};
  EXPECT_EQ(ClearArchive(host_, profiles, options_.DataFolder), 2);

  auto question = [](const std::string& root) {
    return "This will delete all files in \r\n" + root + "\r\n\r\nContinue ?";
  };
  EXPECT_EQ(host_.Asked,
            (std::vector<std::string>{question(rootA), question(rootB), question(rootC)}));
  EXPECT_FALSE(Exists(base_ + "/A"));  // emptied, then removed itself
  EXPECT_FALSE(Exists(base_ + "/C"));
  EXPECT_TRUE(Exists(base_ + "/B/b.eml"));
  EXPECT_TRUE(Exists(base_ + "/keep/precious.eml"));
  EXPECT_EQ(host_.Pages, (std::vector<std::string>{base_ + "/program/Default.htm",
                                                   base_ + "/program/Default.htm"}));
  ASSERT_FALSE(host_.Progresses.empty());
  EXPECT_EQ(host_.Progresses.front().Caption, "Deleting files from archive");
  EXPECT_FALSE(host_.Progresses.front().Line3Visible);
  EXPECT_FALSE(host_.Progresses.back().Visible);
}

// The home folder, a folder above it and file-system roots are never cleared: the user is told
// why and nothing is asked or deleted.
TEST_F(ArchiveIndexTest, ClearArchiveRefusesHomeAndFileSystemRoots) {
  const std::string home = base_ + "/home/ann";
  MakeDirs(home + "/mail");
  WriteFile(home + "/notes.txt", "n");
  MakeDirs(base_ + "/archive");
  struct Case {
    std::string root;
    std::string why;  // "" when the root may be cleared
  } cases[] = {
      {"/", "it is the root of the file system."},
      {"/proc", "it is the root of a file system."},
      {home, "it is your home folder."},
      {home + "/", "it is your home folder."},
      {home + "/../ann/.", "it is your home folder."},
      {base_ + "/home", "it holds your home folder."},
      {home + "/mail", ""},
      {base_ + "/archive/", ""},
      {base_ + "/missing", ""},
  };
  for (const Case& c : cases) {
    const std::string refusal = ClearArchiveRefusal(c.root, home);
    if (c.why.empty()) EXPECT_EQ(refusal, "") << c.root;
    else EXPECT_EQ(refusal, "Corvana does not clear " + c.root + ": " + c.why) << c.root;
  }

  const char* saved = std::getenv("HOME");
  const std::string previous = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  host_.NoticesExpected = true;
  host_.Answers = {mbYes};
  EXPECT_EQ(ClearArchive(host_, {{2, home + "/"}, {2, base_ + "/archive/"}}, options_.DataFolder),
            1);
  if (saved) ::setenv("HOME", previous.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_EQ(host_.Notices, (std::vector<std::string>{"Corvana does not clear " + home +
                                                     "/: it is your home folder."}));
  EXPECT_EQ(host_.Asked.size(), 1u);
  EXPECT_TRUE(Exists(home + "/notes.txt"));
}

TEST_F(ArchiveIndexTest, ClearArchiveWalksTheProfileTreeDepthFirst) {
  TQVProfileList top;
  TQVProfile* rootGroup = CreateRootGroup(top);
  rootGroup->SetRootPath(base_ + "/never/");  // the root group itself is not walked
  TQVProfile* work = CreateProfile(rootGroup->SubProfiles());
  work->SetRootPath(base_ + "/W/");
  TQVProfile* sub = CreateProfile(work->SubProfiles());
  sub->SetRootPath(base_ + "/S/");
  TQVProfile* group = CreateProfile(rootGroup->SubProfiles());
  group->SetSaveType(stGroup);
  group->SetRootPath(base_ + "/G/");
  TQVProfile* inGroup = CreateProfile(group->SubProfiles());
  inGroup->SetRootPath(base_ + "/w/");
  TQVProfile* last = CreateProfile(rootGroup->SubProfiles());
  last->SetRootPath(base_ + "/L/");

  const std::vector<TArchiveRootEntry> roots = ArchiveRootsOf(rootGroup->SubProfiles());
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(roots[1].RootPath, base_ + "/S/");
  EXPECT_EQ(roots[2].SaveType, stGroup);

  host_.Answers = {mbNo, mbNo, mbNo};
  EXPECT_EQ(ClearArchive(host_, rootGroup->SubProfiles(), options_.DataFolder), 0);
  ASSERT_EQ(host_.Asked.size(), 3u);
  EXPECT_NE(host_.Asked[0].find(base_ + "/W/"), std::string::npos);
  EXPECT_NE(host_.Asked[1].find(base_ + "/S/"), std::string::npos);
  EXPECT_NE(host_.Asked[2].find(base_ + "/L/"), std::string::npos);
}

TEST_F(ArchiveIndexTest, ClearArchiveStopsAtTheNextFileOnCancel) {
  MakeDirs(base_ + "/A/sub");
  for (int i = 0; i < 10; ++i) WriteFile(base_ + "/A/f" + std::to_string(i), "x");
  WriteFile(base_ + "/A/sub/s", "x");
  WriteFile(base_ + "/B.txt", "x");
  host_.Answers = {mbYes};
  // The cancel comes with the progress of the third file deleted (the last file first).
  host_.OnProgress = [this](const TJobProgress& p) {
    if (p.ItemsDone == 3) host_.Token.Request();
  };
  ClearArchive(host_, {{2, base_ + "/A/"}, {2, base_ + "/B/"}}, options_.DataFolder);
  EXPECT_EQ(host_.Asked.size(), 1u);  // the walk ends at the cancel
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Exists(base_ + "/A/f" + std::to_string(i)), i < 7) << i;
  EXPECT_TRUE(Exists(base_ + "/A/sub/s"));
}

}  // namespace
}  // namespace corvana
