#include "archive/archiveindex.h"
#include "archive/archivedelete.h"
#include "archive/archivemanifest.h"
#include "recordingsink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/qvprofiles.h"
#include "archive/typeicons.h"

namespace corvana {
namespace {

// The sink of the tests: questions answered from a script (each a Yes/No confirmation).
class TestHost : public test::TRecordingSink {
public:
  // Answers are taken from the front of the script in the order the questions come. A question
  // beyond the script fails the test but still gets mbNo, so a surprise confirmation does not go
  // on to delete anything.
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
  // An unexpected notice is reported as a failure and not recorded, so Notices holds just the
  // texts that arrived while NoticesExpected was set.
  void Notice(const std::string& text) override {
    if (NoticesExpected) Notices.push_back(text);
    else ADD_FAILURE() << "message: " << text;
  }
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest&) override {
    ADD_FAILURE() << "unexpected profile dialog";
    return {};
  }
};

// Follows links, and gives an empty string for a file that cannot be opened. A check that some
// text is absent therefore also passes on a missing page, and needs a second check that finds
// something. On a FIFO without a writer the open would block.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Replaces any existing content and does not create the parent directory, so MakeDirs has to come
// first. The temporary stream is closed at the end of the statement, which means the bytes are in
// the file before the caller goes on.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
// Single quotes let names with spaces, double quotes or angle brackets through the shell
// unchanged; a name containing a single quote would end the quoting. The negation and cast discard
// the result of system without a compiler warning.
void MakeDirs(const std::string& path) { (void)!system(("mkdir -p '" + path + "'").c_str()); }

// The beginning of a page that an earlier version of the program wrote.
std::string IndexPageOfAnEarlierVersion() {
  return "<html>\r\n<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         "charset=ISO-8859-1\"></head> <body bgcolor=\"#888888\"><font "
         "face=\"Tahoma,Verdana,Arial,Helvetica,Microsoft Sans Serif\" size=\"2\">\r\n  "
         "<center><h2>Mail archive - 01/02/03</h2></center>\r\n</html>";
}

// Every page of the root: its name and text.
std::vector<std::pair<std::string, std::string>> Pages(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".html")
      pages.emplace_back(e.path().filename().string(), ReadFile(e.path().string()));
  std::sort(pages.begin(), pages.end());
  return pages;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

// Python's HTML parser and URL decoding read every page of the root: every link must reach a
// file below the root (and its fragment an id of the page it names), and no id may repeat on a
// page. Gives back what failed, one line each ("" when all is well), or "skip" without Python.
std::string CheckLinksWithPython(const std::string& root) {
  if (std::system("python3 -c 'import html.parser' >/dev/null 2>&1") != 0) return "skip";
  const std::string script = R"PY(
import html.parser, os, sys, urllib.parse
root = sys.argv[1]
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.links = []; self.ids = []
    def handle_starttag(self, tag, attrs):
        for k, v in attrs:
            if k in ('href', 'src'): self.links.append(v)
            if k == 'id': self.ids.append(v)
pages = {}
for name in sorted(os.listdir(root)):
    if name.endswith('.html'):
        p = P(); p.feed(open(os.path.join(root, name), encoding='utf-8').read()); pages[name] = p
bad = []
for name, p in pages.items():
    if len(set(p.ids)) != len(p.ids): bad.append(name + ': an id repeats')
    for link in p.links:
        path, _, frag = link.partition('#')
        target = urllib.parse.unquote(path, errors='surrogateescape') if path else name
        full = os.path.join(os.fsencode(root), os.fsencode(target))
        if not os.path.exists(full): bad.append(name + ': ' + link + ' reaches nothing'); continue
        if frag:
            t = os.fsdecode(os.fsencode(target))
            ids = pages[t].ids if t in pages else []
            if frag not in ids and urllib.parse.unquote(frag) not in ids:
                bad.append(name + ': ' + link + ' names no id')
print('\n'.join(bad), end='')
)PY";
  const std::string file = root + "/../check_links.py";
  WriteFile(file, script);
  FILE* p = ::popen(("python3 '" + file + "' '" + root + "'").c_str(), "r");
  if (!p) return "python3 did not start";
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  if (status != 0) out += "\npython3 failed";
  return out;
}

// Owns the temporary tree and the options of one test. base_ holds everything, so a test can place
// files beside the archive root and prove that they are untouched.
class ArchiveIndexTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The page header carries the short date of the locale; the C locale makes it month/day/year
    // on every machine.
    setenv("LC_ALL", "C", 1);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/corvana-archive-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    dir_ = base_ + "/Mail Archive";  // as the file system spells it
    // Root ends with a slash and dir_ does not. Tests append a bare name to Root but a slash and a
    // name to dir_.
    options_.Root = base_ + "/Mail Archive/";
    options_.DataFolder = base_ + "/program";
    // The options keep a pointer to the fixture's own icons_, so a copy of the options is valid
    // only as long as the fixture lives.
    options_.Icons = &icons_;
    MakeDirs(dir_);
  }
  // rm -rf removes links without entering them. If mkdtemp failed, base_ is still empty and the
  // command has nothing to remove.
  void TearDown() override { (void)!system(("rm -rf '" + base_ + "'").c_str()); }

  std::string base_, dir_;
  TTypeIcons icons_{std::vector<std::string>{}};  // no theme: the plain page
  TArchiveIndexOptions options_;
  TestHost host_;
};

TEST(UrlPathTest, EncodesEveryCharacterThatMeansSomethingInALink) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Home/Inbox/a b&c.doc", "Home/Inbox/a%20b%26c.doc"},
      {"Home/a\\b.doc", "Home/a%5Cb.doc"},  // '\' is a character of a name
      {"Re #5: 100% done?.eml", "Re%20%235%3A%20100%25%20done%3F.eml"},
      {"az-AZ_09.~!$()*+,=@/x", "az-AZ_09.~!$()*+,=@/x"},
      {"\"'<>;[]^`{|}\x7F", "%22%27%3C%3E%3B%5B%5D%5E%60%7B%7C%7D%7F"},
      {std::string("\x01\t \xE9\xFF", 5), "%01%09%20%E9%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlPath(c.in), c.out) << c.in;
}

// With a limit of 20 the result has 16 characters: /home/ is the head, three dots stand for the
// middle, and /Inbox/ is the tail. The next folder, 21 characters long, would not fit as well. A
// text without any separator must still respect the limit.
TEST(ShortenPathTextTest, KeepsTheHeadAndAsMuchOfTheTailAsFits) {
  EXPECT_EQ(ShortenPathText("/Archive/x", 60), "/Archive/x");
  EXPECT_EQ(ShortenPathText("/home/Archive/Very long folder name/Inbox/", 20), "/home/.../Inbox/");
  EXPECT_LE(ShortenPathText(std::string(100, 'a'), 20).size(), 20u);
}

TEST(DateShownByNameTest, TheDatesTheNamingWritesAreRead) {
  struct Case {
    std::string stem, date, rest;
  } cases[] = {
      {"2002_05_21 14.30 - Re_ Lunch_", "2002-05-21 14:30", "Re_ Lunch_"},
      {"2002.05.21 - Lunch", "2002-05-21", "Lunch"},
      {"20020521 1430 - Lunch", "2002-05-21 14:30", "Lunch"},
      {"2002_05_21  14.30.05 - Lunch", "2002-05-21 14:30:05", "Lunch"},
      {"2002_05_21", "2002-05-21", "2002_05_21"},  // nothing follows: the name stays
      {"2002_13_21 - x", "", "2002_13_21 - x"},
      {"2002_05-21 - x", "", "2002_05_21 - x"},
      {"200205211 - x", "", "200205211 - x"},
      {"Lunch", "", "Lunch"},
  };
  for (const Case& c : cases) {
    std::string rest;
    EXPECT_EQ(DateShownByName(c.stem, rest), c.date) << c.stem;
    if (!c.date.empty()) EXPECT_EQ(rest, c.rest) << c.stem;
  }
}

// The pages as a person reads them: the program's look, counts, date and sender, a badge per
// kind, a way back to the index, and no page for a folder that holds nothing.
TEST_F(ArchiveIndexTest, PagesShowCountsDatesSendersKindsAndTheWayBack) {
  MakeDirs(dir_ + "/Home/Inbox/2002");
  MakeDirs(dir_ + "/Home/Sent/2002");
  MakeDirs(dir_ + "/Empty/Nothing");
  WriteFile(dir_ + "/Home/Inbox/2002/2002_05_21 14.30 - Lunch.eml",
            "From: =?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <j@example.org>\r\nSubject: x\r\n\r\nBody\r\n"
            "From: not a header\r\n");
  WriteFile(dir_ + "/Home/Inbox/2002/Notes.txt", "text");
  WriteFile(dir_ + "/Home/Inbox/2002/photo.jpg", "jpg");
  WriteFile(dir_ + "/Home/Sent/2002/Plain.eml",
            "From: ann@example.org\r\nDate: Tue, 21 May 2002\r\n");
  WriteFile(dir_ + "/loose.txt", "x");  // files of the root are not listed
  WriteFile(dir_ + "/pngs.html", IndexPageOfAnEarlierVersion());
  WriteFile(dir_ + "/mine.html", "<p>my page</p>");

  RebuildArchiveIndex(host_, options_);
  const std::string index = ReadFile(dir_ + "/archiveindex.html");
  const std::string home = ReadFile(dir_ + "/Home.html");
  EXPECT_EQ(index.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(index.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(index.find("--accent: #1f6f99"), std::string::npos);  // the start page's look
  EXPECT_NE(index.find(TodayShortDate()), std::string::npos);
  EXPECT_NE(index.find("<a href=\"Home.html\">"), std::string::npos);
  EXPECT_NE(index.find("(3 messages, 1 other file)"), std::string::npos);
  EXPECT_NE(index.find("Empty <span class=\"count\">(empty)</span>"), std::string::npos);
  EXPECT_EQ(index.find("loose"), std::string::npos);
  EXPECT_FALSE(Exists(dir_ + "/Empty.html"));  // no empty pages
  EXPECT_FALSE(Exists(dir_ + "/pngs.html"));   // the old empty page is gone
  EXPECT_EQ(ReadFile(dir_ + "/mine.html"), "<p>my page</p>");
  EXPECT_FALSE(Exists(dir_ + "/pngs"));

  EXPECT_NE(home.find("<a href=\"archiveindex.html\">&#8592; Archive index</a>"),
            std::string::npos);
  // Same-named folders in one tree: one anchor each.
  EXPECT_NE(home.find("id=\"12002\""), std::string::npos);
  EXPECT_NE(home.find("id=\"12002-2\""), std::string::npos);
  EXPECT_NE(home.find("href=\"#12002-2\""), std::string::npos);
  EXPECT_NE(home.find("2 messages, 1 other file"), std::string::npos);
  // Date and sender: from the name where it shows the date, else from the mail's header.
  EXPECT_NE(home.find("Lunch</a></td><td class=\"date\">2002-05-21 14:30</td><td "
                      "class=\"from\">J&#246;rg M&#252;ller</td>"),
            std::string::npos)
      << home;
  EXPECT_NE(home.find("Plain</a></td><td class=\"date\">Tue, 21 May 2002</td><td "
                      "class=\"from\">ann@example.org</td>"),
            std::string::npos);
  EXPECT_NE(home.find("<span class=\"kind k-mail\" title=\".eml\">EML</span>"), std::string::npos);
  EXPECT_NE(home.find("<span class=\"kind k-text\" title=\".txt\">TXT</span>"), std::string::npos);
  EXPECT_NE(home.find("<span class=\"kind k-image\" title=\".jpg\">JPG</span>"), std::string::npos);
  EXPECT_EQ(CheckLinksWithPython(dir_), "");
  // The pages the rebuild wrote are the program's: the root's manifest lists them.
  TArchiveManifest manifest;
  ASSERT_EQ(LoadArchiveManifest(dir_, manifest), 1);
  EXPECT_EQ(manifest.Entries.count("Home.html"), 1u);
  EXPECT_EQ(manifest.Entries.count("archiveindex.html"), 1u);
  EXPECT_EQ(manifest.Entries.count("folder.gif"), 1u);
  EXPECT_EQ(manifest.Entries.count("mine.html"), 0u);
}

// Names with characters that mean something in a link: every link of every page reaches its
// file or section (read by Python's HTML parser and URL decoding).
TEST_F(ArchiveIndexTest, EveryLinkReachesItsFileWhateverTheNames) {
  const std::vector<std::string> names = {"Re #5", "100% sure",   "What?", "Tom & Jerry",
                                          "a;b",   "caf\xC3\xA9", "x\\y",  "C: drive"};
  for (const std::string& n : names) {
    MakeDirs(dir_ + "/" + n + "/" + n);
    WriteFile(dir_ + "/" + n + "/" + n + "/" + n + ".eml", "From: a@b\r\n\r\n");
    WriteFile(dir_ + "/" + n + "/" + n + ".eml", "From: a@b\r\n\r\n");
  }
  options_.BuildIndexWithImages = true;
  WriteFile(dir_ + "/Re #5/p#1?.png", "png");
  RebuildArchiveIndex(host_, options_);
  for (const std::string& n : names) EXPECT_TRUE(Exists(dir_ + "/" + n + ".html")) << n;
  const std::string result = CheckLinksWithPython(dir_);
  if (result == "skip") GTEST_SKIP() << "no python3";
  EXPECT_EQ(result, "");
  EXPECT_NE(ReadFile(dir_ + "/Re #5.html").find("src=\"Re%20%235/p%231%3F.png\""),
            std::string::npos);
}

// A big folder is split over pages; every file is on exactly one page, every page links the
// others, and a sub-folder's link names the page that holds its section.
TEST_F(ArchiveIndexTest, ABigFolderIsSplitIntoPages) {
  MakeDirs(dir_ + "/Big/Sub");
  for (int i = 0; i < 8; ++i) WriteFile(dir_ + "/Big/m" + std::to_string(i) + ".eml", "x");
  WriteFile(dir_ + "/Big/Sub/s.eml", "x");
  options_.FilesPerPage = 3;
  RebuildArchiveIndex(host_, options_);
  std::string all;
  for (const char* page : {"Big.html", "Big;2.html", "Big;3.html"}) {
    ASSERT_TRUE(Exists(dir_ + "/" + page)) << page;
    const std::string text = ReadFile(dir_ + "/" + page);
    EXPECT_LE(Count(text, "<tr><td>"), 3u) << page;
    EXPECT_NE(text.find("<nav class=\"pages\">Pages: "), std::string::npos) << page;
    all += text;
  }
  EXPECT_FALSE(Exists(dir_ + "/Big;4.html"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Count(all, "Big/m" + std::to_string(i) + ".eml\""), 1u);
  EXPECT_NE(all.find("href=\"Big%3B3.html#0Sub\""), std::string::npos);
  EXPECT_EQ(CheckLinksWithPython(dir_).find("names no"), std::string::npos);
  EXPECT_EQ(CheckLinksWithPython(dir_).find("reaches nothing"), std::string::npos);
  // Fewer files later: the pages not needed any more go.
  for (int i = 2; i < 8; ++i) ::unlink((dir_ + "/Big/m" + std::to_string(i) + ".eml").c_str());
  RebuildArchiveIndex(host_, options_);
  EXPECT_TRUE(Exists(dir_ + "/Big.html"));
  EXPECT_FALSE(Exists(dir_ + "/Big;2.html"));
  EXPECT_FALSE(Exists(dir_ + "/Big;3.html"));
}

// The sender and date a run knows of the mail files it wrote give the same pages as reading the
// files, and a file changed since it was written is read again.
TEST_F(ArchiveIndexTest, MailFactsOfTheRunGiveThePagesTheFilesGive) {
  MakeDirs(dir_ + "/Box");
  const std::vector<std::pair<std::string, std::string>> mails = {
      {"a.eml",
       "From: =?utf-8?Q?J=C3=B6rg?= <j@example.org>\r\nDate: Tue, 21 May 2002\r\n\r\n"
       "From: body\r\n"},
      {"b.eml", "Subject: s\nFrom: \"Ann\n\tB\" <a@x.org>\nDate:\tMon, 1 Jan 2001\n\nx\n"},
      {"c.eml", "X-Long: " + std::string(9000, 'y') + "\r\nFrom: late@x.org\r\n\r\n"},
      {"d.eml", "no header at all"},
      {"2002_05_21 14.30 - Named.eml", "From: n@x.org\r\nDate: Fri, 1 Feb 2002\r\n\r\n"},
      {"e.eml", "From: old@x.org\r\n\r\n"},  // changed below, same size
      {"f.eml", "From: old@x.org\r\n\r\n"},  // changed below, other size
  };
  std::unordered_map<std::string, TIndexMailFacts> facts;
  for (const auto& [name, text] : mails) {
    const std::string path = dir_ + "/Box/" + name;
    WriteFile(path, text);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    TIndexMailFacts f = IndexMailFactsOf(text, path);
    f.Size = st.st_size;
    f.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts[options_.Root + "Box/" + name] = f;
  }
  RebuildArchiveIndex(host_, options_);
  const std::string read = ReadFile(dir_ + "/Box.html");
  options_.KnownMails = &facts;
  RebuildArchiveIndex(host_, options_);
  EXPECT_EQ(ReadFile(dir_ + "/Box.html"), read);
  EXPECT_NE(read.find("class=\"from\">J&#246;rg</td>"), std::string::npos) << read;
  EXPECT_EQ(read.find("late@x.org"), std::string::npos);  // past the 8 KB read

  // Changed after the facts were taken: the file's own header shows.
  WriteFile(dir_ + "/Box/e.eml", "From: new@x.org\r\n\r\n");
  WriteFile(dir_ + "/Box/f.eml", "From: newer@x.org\r\n\r\n");
  const struct timespec later[2] = {{UTIME_OMIT, UTIME_OMIT}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ + "/Box/e.eml").c_str(), later, 0), 0);
  RebuildArchiveIndex(host_, options_);
  const std::string changed = ReadFile(dir_ + "/Box.html");
  EXPECT_NE(changed.find("new@x.org"), std::string::npos);
  EXPECT_NE(changed.find("newer@x.org"), std::string::npos);
  EXPECT_EQ(changed.find("old@x.org"), std::string::npos);
  // Confirmed facts (found as written when the run recorded its files) are taken as they are.
  facts[options_.Root + "Box/d.eml"].From = "Told";
  facts[options_.Root + "Box/d.eml"].Confirmed = true;
  RebuildArchiveIndex(host_, options_);
  EXPECT_NE(ReadFile(dir_ + "/Box.html").find("class=\"from\">Told</td>"), std::string::npos);
}

// The mailbox files of an mbox tree are named after their folders: a folder "a.b" or "p.jpg" is
// shown by its whole name as a mailbox, never as a file of the kind "b" or as a picture.
TEST_F(ArchiveIndexTest, MailboxFilesShowTheirWholeName) {
  MakeDirs(dir_ + "/Mail/Inbox.sbd");
  WriteFile(dir_ + "/Mail/Inbox", "From a Thu Jan  1 00:00:00 1970\n\nx\n");
  WriteFile(dir_ + "/Mail/Inbox.sbd/a.b",
            "From a Thu Jan  1 00:00:00 1970\n\n>From x\n"
            "From b Thu Jan  1 00:00:00 1970\n\ny\n");
  WriteFile(dir_ + "/Mail/Inbox.sbd/p.jpg", "");
  options_.BuildIndexWithImages = true;
  RebuildArchiveIndex(host_, options_);
  const std::string page = ReadFile(dir_ + "/Mail.html");
  const std::string mbox = "<span class=\"kind k-store\" title=\"mailbox file (mbox)\">MBOX</span>";
  for (const std::string& row :
       {mbox + "<a href=\"Mail/Inbox\">Inbox</a> <span class=\"count\">(1 message)</span>",
        mbox + "<a href=\"Mail/Inbox.sbd/a.b\">a.b</a> <span class=\"count\">(2 messages)</span>",
        mbox +
            "<a href=\"Mail/Inbox.sbd/p.jpg\">p.jpg</a> <span class=\"count\">(0 messages)</span>"})
    EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
  EXPECT_EQ(page.find("class=\"thumb\""), std::string::npos) << page;
  EXPECT_FALSE(Exists(dir_ + "/pngs"));
}

TEST_F(ArchiveIndexTest, NamesThatHtmlGivesAMeaningCannotChangeThePage) {
  MakeDirs(dir_ + "/A\"><script>x");
  WriteFile(dir_ + "/A\"><script>x/b\"c.e\"x", "x");
  RebuildArchiveIndex(host_, options_);
  for (const auto& [name, text] : Pages(dir_)) EXPECT_EQ(text.find("<script>"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ + "/archiveindex.html").find("A%22%3E%3Cscript%3Ex.html"),
            std::string::npos);
}

TEST_F(ArchiveIndexTest, LinksBelowTheRootAreNeverFollowed) {
  MakeDirs(dir_ + "/Home");
  WriteFile(dir_ + "/Home/a.doc", "x");
  // A link back to the root would make the walk endless; a link to a file is listed.
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/Home/loop").c_str()), 0);
  WriteFile(base_ + "/outside.txt", "x");
  ASSERT_EQ(symlink((base_ + "/outside.txt").c_str(), (dir_ + "/Home/link.txt").c_str()), 0);
  RebuildArchiveIndex(host_, options_);
  std::string page = ReadFile(dir_ + "/Home.html");
  EXPECT_EQ(page.find("loop"), std::string::npos);
  EXPECT_NE(page.find("Home/link.txt"), std::string::npos);
}

// A page replaces only a page of the index: a file of the user's, a FIFO or a link at a page's
// name is left as it is (and nothing blocks on the FIFO), and the rebuild says which pages it
// did not write.
TEST_F(ArchiveIndexTest, PagesReplaceOnlyPagesOfTheIndex) {
  for (const char* d : {"Home", "Notes", "Pipe", "Link"}) {
    MakeDirs(dir_ + "/" + d);
    WriteFile(dir_ + "/" + d + "/a.eml", "x");
  }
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
  // A page written by an earlier version is a page of the index too.
  WriteFile(dir_ + "/Old.html", IndexPageOfAnEarlierVersion());
  EXPECT_TRUE(IsIndexPage(dir_ + "/Old.html"));
}

// Without a known root there is nothing to index: the working folder is never written to.
TEST_F(ArchiveIndexTest, WithoutARootNothingIsIndexed) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  MakeDirs(dir_ + "/Home");
  WriteFile(dir_ + "/Home/a.eml", "x");
  options_.Root.clear();
  EXPECT_THROW(RebuildArchiveIndex(host_, options_), EArchiveIndexError);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_FALSE(Exists(dir_ + "/folder.gif"));
  EXPECT_FALSE(Exists(dir_ + "/archiveindex.html"));
  EXPECT_TRUE(host_.Pages.empty());
}

// The data folder is given with and without a final slash, and both must produce a single
// separator. While the index page is missing the start page is shown; once the file exists it is
// chosen, whatever it contains.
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
  // As text this path lies below the root; only its first directory, Linked, is a link that leads
  // out. The call still returns true, as skipping such an entry does not count as a cancel.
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
  // Starting at 100 gives every name three digits, so file i of the list is m(100+i) and name
  // order equals list order.
  for (int i = 0; i < 50; ++i) {
    std::string name = "m" + std::to_string(100 + i) + ".eml";
    WriteFile(dir_ + "/Box/" + name, "x");
    files.push_back(options_.Root + "Box/" + name);
  }
  // A copy, because the call takes the lists by reference and may clear them.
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
  // Files 0 to 19, m100 to m119, are already gone, yet the list stays complete. A later attempt
  // will thus meet names that no longer exist.
  EXPECT_EQ(files, saved);
  EXPECT_EQ(folders, std::vector<std::string>{dir_ + "/Box"});
  EXPECT_FALSE(Exists(dir_ + "/Box/m119.eml"));
  EXPECT_TRUE(Exists(dir_ + "/Box/m120.eml"));
  EXPECT_TRUE(Exists(dir_ + "/Box/m149.eml"));
  // A cancelled run ends before the index is rebuilt.
  EXPECT_FALSE(Exists(dir_ + "/archiveindex.html"));
  EXPECT_FALSE(host_.Progresses.back().Visible);
}

// The home folder, a folder above it and file-system roots are never cleared: the user is told
// why and nothing is asked or deleted.
TEST_F(ArchiveIndexTest, ClearArchiveRefusesHomeAndFileSystemRoots) {
  const std::string home = base_ + "/home/ann";
  MakeDirs(home + "/mail");
  WriteFile(home + "/notes.txt", "n");
  MakeDirs(base_ + "/archive");
  WriteFile(base_ + "/archive/a.eml", "a");
  ASSERT_EQ(RecordArchiveFiles(base_ + "/archive/", {base_ + "/archive/a.eml"}), 0);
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

  for (const char* r : {"/W/", "/S/", "/L/"}) {
    MakeDirs(base_ + r);
    WriteFile(base_ + r + "a.eml", "a");
    ASSERT_EQ(RecordArchiveFiles(base_ + r, {base_ + r + "a.eml"}), 0);
  }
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

}  // namespace
}  // namespace corvana
