#include "archive/archivemanifest.h"
#include "archive/archivedelete.h"
#include "recordingsink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/qvprofiles.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

class Host : public test::TRecordingSink {
public:
  std::vector<std::string> Opened;
  void OpenFolder(const std::string& folder) override { Opened.push_back(folder); }
};

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class ArchiveManifestTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvana-manifest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/Mail Archive/";
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(base_); }
  // Files "the program wrote": written, then recorded as a run records them.
  void Written(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& [rel, text] : files) {
      WriteFile(root_ + rel, text);
      paths.push_back(root_ + rel);
    }
    ASSERT_EQ(RecordArchiveFiles(root_, paths), 0);
  }
  std::string base_, root_;
  Host host_;
};

// The text form is outside input: only relative entries that stay inside the root are taken.
TEST(ArchiveManifestText, EntriesStayInsideTheRootAndSurviveTheRoundTrip) {
  TArchiveManifest m;
  EXPECT_FALSE(m.Parse("12 34 a.eml\n"));  // no header: no manifest
  ASSERT_TRUE(m.Parse(std::string(kArchiveManifestHeader) +
                      "\n5 7 Inbox/a%25b%0Ac.eml\n1 1 ../outside\n1 1 /etc/passwd\n1 1 a/./b\n"
                      "1 1 a//b\n1 1 a/..\n1 1 " +
                      kArchiveManifestName + "\nx 1 bad-size\n1 1\n3 4 ok/file #1.txt\n"));
  ASSERT_EQ(m.Entries.size(), 2u);
  EXPECT_EQ(m.Entries.at("Inbox/a%b\nc.eml").Size, 5);
  EXPECT_EQ(m.Entries.at("Inbox/a%b\nc.eml").MTimeNs, 7);
  EXPECT_EQ(m.Entries.at("ok/file #1.txt").MTimeNs, 4);
  TArchiveManifest back;
  ASSERT_TRUE(back.Parse(m.Text()));
  EXPECT_EQ(back.Text(), m.Text());
}

// A source line names the entry of the line before it (a line no earlier reader takes for an
// entry); a manifest without source lines reads as before.
TEST(ArchiveManifestText, SourcesFollowTheirEntries) {
  const std::string header = std::string(kArchiveManifestHeader) + "\n";
  TArchiveManifest m;
  ASSERT_TRUE(m.Parse(header +
                      "9 8 Mail/Inbox\nsource /oe/Inbox%0A.dbx\n1 1 ../out\nsource /oe/X.dbx\n"
                      "source /oe/Y.dbx\n2 3 Mail/Work\n0 1 Mail/Old\n"));
  ASSERT_EQ(m.Entries.size(), 3u);
  EXPECT_EQ(m.Entries.at("Mail/Inbox").Source, "/oe/Inbox\n.dbx");
  EXPECT_EQ(m.Entries.at("Mail/Inbox").Size, 9);
  EXPECT_EQ(m.Entries.at("Mail/Work").Source, "");  // the source lines of a dropped entry
  EXPECT_EQ(m.Entries.at("Mail/Old").Source, "");
  const std::string text = m.Text();
  EXPECT_EQ(text,
            header + "9 8 Mail/Inbox\nsource /oe/Inbox%0A.dbx\n0 1 Mail/Old\n2 3 Mail/Work\n");
  TArchiveManifest back;
  ASSERT_TRUE(back.Parse(text));
  EXPECT_EQ(back.Text(), text);
  // Recording a file again keeps its source unless it is given anew.
  char tmpl[] = "/tmp/corvana-manifest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = std::string(tmpl) + "/";
  WriteFile(root + "Mail/Inbox", "one");
  ASSERT_EQ(RecordArchiveFile(root, root + "Mail/Inbox", "/oe/Inbox.dbx"), 0);
  WriteFile(root + "Mail/Inbox", "one two");
  ASSERT_EQ(RecordArchiveFiles(root, {root + "Mail/Inbox"}), 0);
  ASSERT_EQ(LoadArchiveManifest(root, back), 1);
  EXPECT_EQ(back.Entries.at("Mail/Inbox").Source, "/oe/Inbox.dbx");
  EXPECT_EQ(back.Entries.at("Mail/Inbox").Size, 7);
  fs::remove_all(tmpl);
}

// The files the program wrote go; a user's files, a written file changed since and anything
// reached through a link stay; the question counts both and defaults to No.
TEST_F(ArchiveManifestTest, ClearDeletesOnlyUnchangedListedFiles) {
  Written({{"Inbox/2002/One.eml", "one"},
           {"Inbox/2002/Two.eml", "two"},
           {"Sent/Changed.eml", "before"},
           {"Sent/Touched.eml", "same"},
           {"archiveindex.html", "<html>"}});
  fs::create_directories(base_ + "/outside");
  WriteFile(base_ + "/outside/precious.eml", "p");
  WriteFile(root_ + "my-thesis.odt", "thesis");
  WriteFile(root_ + "photos/p.jpg", "jpg");
  WriteFile(root_ + "Inbox/mine.txt", "mine");
  WriteFile(root_ + "Sent/Changed.eml", "after, longer");  // size changed
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "Sent/Touched.eml").c_str(), times, 0), 0);
  // A link in place of a listed folder: nothing behind it is reached.
  ASSERT_EQ(symlink((base_ + "/outside").c_str(), (root_ + "linked").c_str()), 0);
  {
    TArchiveManifest m;
    ASSERT_EQ(LoadArchiveManifest(root_, m), 1);
    struct stat st;
    ASSERT_EQ(stat((base_ + "/outside/precious.eml").c_str(), &st), 0);
    m.Entries["linked/precious.eml"] = {
        static_cast<int64_t>(st.st_size),
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, ""};
    ASSERT_EQ(SaveArchiveManifest(root_, m), 0);
  }

  const TClearPlan plan = PlanClearArchive(root_);
  EXPECT_TRUE(plan.HasManifest);
  EXPECT_EQ(plan.Delete, (std::vector<std::string>{"Inbox/2002/One.eml", "Inbox/2002/Two.eml",
                                                   "archiveindex.html"}));
  // my-thesis.odt, photos/p.jpg, Inbox/mine.txt, Changed, Touched and the link.
  EXPECT_EQ(plan.Leave, 6);

  host_.Answers = {mbYes};
  EXPECT_EQ(ClearArchive(host_, {{2, root_}}, base_ + "/program"), 1);
  ASSERT_EQ(host_.Questions.size(), 1u);
  const TQuestion& q = host_.Questions[0];
  EXPECT_EQ(q.Kind, TQuestionKind::qkClearArchiveRoot);
  EXPECT_EQ(q.DefaultButton, mbNo);
  EXPECT_EQ(q.Text, "This will delete 3 files that Corvana wrote in \r\n" + root_ +
                        "\r\nand leave 6 files it did not write or that were changed "
                        "since.\r\n\r\nContinue ?");
  for (const char* gone : {"Inbox/2002/One.eml", "Inbox/2002/Two.eml", "Inbox/2002",
                           "archiveindex.html", kArchiveManifestName})
    EXPECT_FALSE(Exists(root_ + gone)) << gone;
  for (const char* kept : {"my-thesis.odt", "photos/p.jpg", "Inbox/mine.txt", "Sent/Changed.eml",
                           "Sent/Touched.eml", "linked"})
    EXPECT_TRUE(Exists(root_ + kept)) << kept;
  EXPECT_EQ(ReadFile(base_ + "/outside/precious.eml"), "p");
}

// One question per distinct root, No answered for the first: the next root is asked on its own
// and a root holding nothing the program wrote is emptied and removed.
TEST_F(ArchiveManifestTest, EachRootIsAskedOnceAndNoSkipsOnlyThatRoot) {
  Written({{"a.eml", "a"}});
  const std::string second = base_ + "/Second/";
  fs::create_directories(second);
  WriteFile(second + "b/b.eml", "b");
  ASSERT_EQ(RecordArchiveFiles(second, {second + "b/b.eml"}), 0);
  host_.Answers = {mbNo, mbYes};
  EXPECT_EQ(ClearArchive(host_, {{2, root_}, {9, second}, {7, root_}, {5, second}}, ""), 1);
  EXPECT_EQ(host_.Asked.size(), 2u);
  EXPECT_TRUE(Exists(root_ + "a.eml"));
  EXPECT_FALSE(Exists(second));  // nothing else was there: the root goes too
}

// An archive written before the manifest existed (or a folder of the user's) is not cleared:
// the user is told why and may open it in the file manager.
TEST_F(ArchiveManifestTest, ARootWithoutManifestIsNeverCleared) {
  WriteFile(root_ + "my-thesis.odt", "thesis");
  WriteFile(root_ + "Inbox/old.eml", "old");
  for (TMsgDlgBtn answer : {mbNo, mbYes}) {
    host_.Answers = {answer};
    EXPECT_EQ(ClearArchive(host_, {{2, root_}}, ""), 0);
  }
  ASSERT_EQ(host_.Questions.size(), 2u);
  EXPECT_EQ(host_.Questions[0].Kind, TQuestionKind::qkOpenArchiveFolder);
  EXPECT_EQ(host_.Questions[0].DefaultButton, mbNo);
  EXPECT_NE(host_.Asked[0].find(kArchiveManifestName), std::string::npos);
  EXPECT_EQ(host_.Opened, std::vector<std::string>{root_});
  EXPECT_TRUE(Exists(root_ + "my-thesis.odt"));
  EXPECT_TRUE(Exists(root_ + "Inbox/old.eml"));
  // Something else at the manifest's name is not a manifest, and is never replaced.
  fs::create_directories(root_ + kArchiveManifestName);
  EXPECT_EQ(RecordArchiveFiles(root_, {root_ + "Inbox/old.eml"}), EEXIST);
  EXPECT_TRUE(fs::is_directory(root_ + kArchiveManifestName));
}

TEST_F(ArchiveManifestTest, ACancelStopsAtTheNextFileAndKeepsTheRestListed) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 10; ++i) files.push_back({"f" + std::to_string(i), "x"});
  Written(files);
  host_.Answers = {mbYes};
  host_.OnProgress = [this](const TJobProgress& p) {
    if (p.ItemsDone == 3) host_.Token.Request();
  };
  ClearArchive(host_, {{2, root_}}, "");
  int left = 0;
  for (int i = 0; i < 10; ++i) left += Exists(root_ + "f" + std::to_string(i));
  EXPECT_EQ(left, 7);
  TArchiveManifest m;
  ASSERT_EQ(LoadArchiveManifest(root_, m), 1);
  EXPECT_EQ(m.Entries.size(), 7u);  // a later "Clear Archive" still finds them
}

}  // namespace
}  // namespace corvana
