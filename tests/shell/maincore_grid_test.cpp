// The message grid as the main core drives it: folder selection (one folder, several with Ctrl,
// Ctrl-deselection), the threads shown expanded afterwards, the store opened by a job.
#include "ownerqueue.h"
#include "recordingsink.h"
#include "shell/maincore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbxwriter.h"
#include "folderlist.h"

using namespace corvana;
namespace fs = std::filesystem;
namespace g = corvana::gen;

namespace {

g::Message Mail(const std::string& subject, int day) {
  g::Message m;
  m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nBody\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.flags = 1 | g::kMsgFlagThreadByRefs;
  m.receivedTime = g::FileTimeFromUtc(2021, 12, day, 12);
  m.sentTime = m.receivedTime;
  return m;
}

void WriteStore(const fs::path& path, const std::vector<g::Message>& messages,
                uint8_t specialFolder = 0) {
  g::StoreOptions options;
  options.specialFolder = specialFolder;
  g::WriteFileBytes(path.string(), g::BuildMessageStore(messages, options));
}

struct Observer : ICoreObserver {
  int Lists = 0, Finished = 0;
  void MessageListChanged() override { ++Lists; }
  void JobFinished() override { ++Finished; }
};

class MainCoreGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana_coregrid_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
  }
  void TearDown() override {
    core.reset();
    fs::remove_all(dir);
  }

  TMainCore& Start(const std::string& folderList, TPostToOwner post = nullptr) {
    params = TRunParams({"-ff", folderList}, (dir / "corvana").string());
    TMainCoreConfig config;
    config.ProgramPath = (dir / "corvana").string();
    config.DataFolder = (dir / "data").string();
    config.PostToOwner = std::move(post);
    core = std::make_unique<TMainCore>(host, params, config);
    core->Start();
    core->SetObserver(&observer);
    return *core;
  }

  TFolderNode* Node(const std::string& name) const {
    for (TFolderNode* n : core->Tree().Nodes())
      if (n->Text() == name) return n;
    ADD_FAILURE() << "no folder " << name;
    return nullptr;
  }

  std::vector<std::string> Subjects() const {
    std::vector<std::string> out;
    TGridModel& grid = core->Grid();
    for (int r = 1; r <= grid.MessageCount(); ++r) out.push_back(grid.Message(r)->Data.Subject);
    return out;
  }

  // A folder list of three stores whose messages interleave in time; "Topic" has a reply.
  std::string ThreeStores() {
    const fs::path folder = dir / "store";
    fs::create_directories(folder);
    test::WriteFolderList((folder / "Folders.dbx").string(), {{1, 0, "Local Folders", nullptr, 0},
                                                              {2, 1, "Inbox", "Inbox.dbx", 2},
                                                              {3, 1, "Projects", "Projects.dbx", 3},
                                                              {4, 1, "Other", "Other.dbx", 1}});
    WriteStore(folder / "Inbox.dbx", {Mail("I1", 1), Mail("I4", 4)});
    g::Message topic = Mail("Topic", 5), reply = Mail("Re: Topic", 6);
    topic.messageId = "<topic@example.com>";
    reply.messageId = "<reply@example.com>";
    reply.referenceIds = "<topic@example.com>";
    WriteStore(folder / "Projects.dbx", {Mail("P2", 2), topic, reply});
    WriteStore(folder / "Other.dbx", {Mail("O3", 3)});
    return (folder / "Folders.dbx").string();
  }

  fs::path dir;
  test::TRecordingSink host;
  TRunParams params{{}, ""};
  std::unique_ptr<TMainCore> core;
  Observer observer;
};

}  // namespace

TEST_F(MainCoreGridTest, RealStoreFolder) {
  // A copy of the real store folder whose outbox holds two messages around the inbox's one
  // (12 December 2021).
  const fs::path folder = dir / "oe";
  fs::create_directories(folder);
  for (const char* f : {"Folders.dbx", "Inbox.dbx"})
    fs::copy_file(fs::path(CORVANA_FIXTURES_DIR) / "oe-identity" / f, folder / f);
  WriteStore(folder / "Outbox.dbx", {Mail("Older", 1), Mail("Newer", 20)}, 2);
  TMainCore& m = Start((folder / "Folders.dbx").string());
  TGridModel& grid = m.Grid();

  observer.Lists = 0;
  ASSERT_TRUE(m.SelectFolder(Node("Inbox")));
  EXPECT_EQ(observer.Lists, 1);  // one repaint for the whole selection
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Welcome to Outlook Express 6"});
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.VisibleRowCount(), 1);
  // No registry: the incoming mail columns; newest first, and the mark says so.
  ASSERT_EQ(grid.ColumnCount(), 6);
  EXPECT_EQ(grid.Column(grid.ThreadColumn()), ocFrom);
  EXPECT_EQ(grid.SortColumn(), ocReceived);
  EXPECT_FALSE(grid.Ascending());
  EXPECT_FALSE(grid.FollowStoreSort());
  EXPECT_FALSE(grid.PaintLocked());

  ASSERT_TRUE(m.ToggleFolder(Node("Outbox")));
  EXPECT_EQ(Subjects(),
            (std::vector<std::string>{"Newer", "Welcome to Outlook Express 6", "Older"}));
  // The outbox is outgoing: its columns merge into the inbox's.
  EXPECT_EQ(grid.Column(2), ocTo);
  EXPECT_EQ(m.FileStatus().Text, "2 Folders Open - 3 messages");

  // A folder without a store ends the selection there; the stores before it stay shown.
  ASSERT_TRUE(m.ToggleFolder(Node("Sent Items")));
  EXPECT_EQ(m.Sources().Count(), 2);
  EXPECT_EQ(grid.MessageCount(), 3);
  EXPECT_EQ(grid.RowCount(), 4);
}

TEST_F(MainCoreGridTest, SeveralFoldersMergedNewestFirstAndDeselection) {
  TMainCore& m = Start(ThreeStores());
  TGridModel& grid = m.Grid();
  ASSERT_TRUE(m.SelectFolder(Node("Projects")));
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Topic", "Re: Topic", "P2"}));
  // The refresh collapsed the threads; the selection shows them expanded.
  EXPECT_EQ(grid.VisibleRowCount(), 3);
  EXPECT_TRUE(grid.Expanded(1));
  EXPECT_EQ(grid.Cell(1, grid.ThreadColumn(), false).Expander, 5);
  EXPECT_EQ(grid.Depth(2), 1);

  ASSERT_TRUE(m.ToggleFolder(Node("Inbox")));
  ASSERT_TRUE(m.ToggleFolder(Node("Other")));
  EXPECT_EQ(m.Tree().Selection().size(), 3u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Topic", "Re: Topic", "I4", "O3", "P2", "I1"}));
  EXPECT_EQ(grid.VisibleRowCount(), 6);
  EXPECT_EQ(grid.RowCount(), 7);

  // Deselecting the inbox takes out its store alone: the other two stay open as they were.
  TMessageSource* projects = m.Sources().Source(0);
  TMessageSource* other = m.Sources().Source(2);
  ASSERT_TRUE(m.ToggleFolder(Node("Inbox")));
  EXPECT_EQ(m.Tree().Selection(), (std::vector<TFolderNode*>{Node("Projects"), Node("Other")}));
  ASSERT_EQ(m.Sources().Count(), 2);
  EXPECT_EQ(m.Sources().Source(0), projects);
  EXPECT_EQ(m.Sources().Source(1), other);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Topic", "Re: Topic", "O3", "P2"}));
  EXPECT_EQ(grid.VisibleRowCount(), 4);

  // A reload (the stores read again, in their own order) shows the threads expanded too.
  grid.CollapseAll();
  EXPECT_EQ(grid.VisibleRowCount(), 3);
  m.ReloadMessageList();
  EXPECT_EQ(grid.MessageCount(), 4);
  EXPECT_EQ(grid.VisibleRowCount(), 4);

  // A single selection after several closes every store that was open.
  ASSERT_TRUE(m.SelectFolder(Node("Other")));
  ASSERT_EQ(m.Sources().Count(), 1);
  EXPECT_EQ(Subjects(), std::vector<std::string>{"O3"});
}

TEST_F(MainCoreGridTest, StoresOpenedByAJobEndExpanded) {
  test::TOwnerQueue owner;
  TMainCore& m = Start(ThreeStores(), owner.Post());
  TGridModel& grid = m.Grid();
  ASSERT_TRUE(m.SelectFolder(Node("Projects")));
  EXPECT_TRUE(m.Opening());
  // Not read yet: one blank column over no message.
  ASSERT_EQ(grid.ColumnCount(), 1);
  EXPECT_EQ(grid.Column(0), ocUnknown1);
  EXPECT_EQ(grid.RowCount(), 2);
  owner.RunUntil([&] { return observer.Finished == 1; });
  EXPECT_FALSE(m.Opening());
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Topic", "Re: Topic", "P2"}));
  EXPECT_EQ(grid.ColumnCount(), 6);
  EXPECT_EQ(grid.VisibleRowCount(), 3);
  EXPECT_FALSE(grid.PaintLocked());
}
