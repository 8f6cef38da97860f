// The message filter as the main core applies it: the grid's list read again through the
// filter (as a job), sources opened later filtered too, a cancelled apply that changes nothing,
// and the archive run that applies the filter when asked.
#include "ownerqueue.h"
#include "recordingsink.h"
#include "shell/maincore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "dbxwriter.h"
#include "folderlist.h"

using namespace corvana;
namespace fs = std::filesystem;
namespace g = corvana::gen;

namespace {

g::Message Mail(const std::string& subject, int day, const std::string& body) {
  g::Message m;
  m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\n" + body + "\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.senderAddress = "a@example.com";
  m.flags = 1;
  m.receivedTime = g::FileTimeFromUtc(2021, 12, 1 + day % 28, 12);
  m.sentTime = m.receivedTime;
  return m;
}

struct Observer : ICoreObserver {
  int Finished = 0, Busy = 0;
  void JobFinished() override { ++Finished; }
  void BusyChanged() override { ++Busy; }
};

class MainCoreFilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana_corefilter_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    const fs::path folder = dir / "store";
    fs::create_directories(folder);
    test::WriteFolderList((folder / "Folders.dbx").string(),
                          {{1, 0, "Local Folders", nullptr, 0},
                           {2, 1, "Inbox", "Inbox.dbx", 2},
                           {3, 1, "Projects", "Projects.dbx", 3}});
    std::vector<g::Message> inbox = {Mail("Alpha", 1, "the annual report"),
                                     Mail("Beta", 2, "nothing to see"),
                                     Mail("Gamma", 3, "second report")};
    // Enough records for the reload to report progress more than once.
    for (int i = 0; i < 1500; ++i) inbox.push_back(Mail("Filler " + std::to_string(i), i, "x"));
    g::WriteFileBytes((folder / "Inbox.dbx").string(), g::BuildMessageStore(inbox, {}));
    g::WriteFileBytes(
        (folder / "Projects.dbx").string(),
        g::BuildMessageStore({Mail("Plan", 4, "report due"), Mail("Budget", 5, "numbers")}, {}));
    list = (folder / "Folders.dbx").string();
  }
  void TearDown() override {
    core.reset();
    fs::remove_all(dir);
  }

  TMainCore& Start(TPostToOwner post = nullptr) {
    params = TRunParams({"-ff", list, "-root", (dir / "out").string()}, (dir / "corvana").string());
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

  // The subjects of the grid without the filler, sorted.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    TGridModel& grid = core->Grid();
    for (int r = 1; r <= grid.MessageCount(); ++r) {
      const std::string& s = grid.Message(r)->Data.Subject;
      if (s.rfind("Filler", 0) != 0) out.push_back(s);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static TFilterFields Text(const std::string& text) {
    TFilterFields f;
    f.EasyVisible = false;
    f.Text = text;
    return f;
  }

  fs::path dir;
  std::string list;
  test::TRecordingSink host;
  TRunParams params{{}, ""};
  std::unique_ptr<TMainCore> core;
  Observer observer;
};

using Names = std::vector<std::string>;

}  // namespace

// With windows: the apply is a job; the list narrows, sources opened later are filtered too,
// and "Reset Filter" brings everything back.
TEST_F(MainCoreFilterTest, ApplyNarrowsTheGridAndResetRestoresIt) {
  test::TOwnerQueue owner;
  TMainCore& m = Start(owner.Post());
  ASSERT_TRUE(m.SelectFolder(Node("Inbox")));
  owner.RunUntil([&] { return !m.Opening(); });
  EXPECT_EQ(m.Grid().MessageCount(), 1503);
  EXPECT_FALSE(m.IsFilterActive());
  EXPECT_FALSE(m.FilterHook());

  const int finished = observer.Finished;
  ASSERT_TRUE(m.ApplyFilter(Text("REPORT")));
  EXPECT_TRUE(m.Busy());
  EXPECT_FALSE(m.ApplyFilter(Text("other")));  // one job at a time
  owner.RunUntil([&] { return observer.Finished > finished; });
  EXPECT_FALSE(m.Busy());
  EXPECT_EQ(Shown(), (Names{"Alpha", "Gamma"}));
  EXPECT_EQ(m.Grid().MessageCount(), 2);
  EXPECT_TRUE(m.FilterApplied());
  EXPECT_TRUE(m.IsFilterActive());
  EXPECT_TRUE(m.FilterHook());
  EXPECT_EQ(m.FilterFields().Text, "REPORT");
  ASSERT_FALSE(host.Progresses.empty());
  EXPECT_EQ(host.Progresses.back().Visible, false);

  // A folder selected while the filter is active is read through it.
  ASSERT_TRUE(m.SelectFolder(Node("Projects")));
  owner.RunUntil([&] { return !m.Opening(); });
  EXPECT_EQ(Shown(), (Names{"Plan"}));

  const int again = observer.Finished;
  ASSERT_TRUE(m.ResetFilter());
  owner.RunUntil([&] { return observer.Finished > again; });
  EXPECT_EQ(Shown(), (Names{"Budget", "Plan"}));
  EXPECT_FALSE(m.FilterApplied());
  EXPECT_FALSE(m.IsFilterActive());
  EXPECT_FALSE(m.FilterHook());
  EXPECT_EQ(m.FilterFields().Text, "");
}

// The easy search rewrites the fields it stores; the options go to the settings, and changing
// them with an active filter applies again.
TEST_F(MainCoreFilterTest, EasySearchAndOptions) {
  TMainCore& m = Start();
  ASSERT_TRUE(m.SelectFolder(Node("Inbox")));
  TFilterFields f = m.FilterFields();
  f.EasyVisible = true;
  f.Easy = "alpha";
  ASSERT_TRUE(m.ApplyFilter(f));
  m.WaitForJob();
  EXPECT_EQ(Shown(), (Names{"Alpha"}));
  EXPECT_EQ(m.FilterFields().Subject, "alpha");
  EXPECT_FALSE(m.Settings().SearchAllTrue);
  EXPECT_TRUE(m.Settings().FuzzySearch);

  TFilterFields advanced = m.FilterFields();
  advanced.EasyVisible = false;
  advanced.Text.clear();
  advanced.Sender.clear();
  advanced.Recipients.clear();
  advanced.Subject = "a";  // Alpha, Beta and Gamma
  advanced.Text = "report";
  m.ApplyFilter(advanced);
  m.WaitForJob();
  EXPECT_EQ(Shown(), (Names{"Alpha", "Beta", "Gamma"}));  // any condition
  EXPECT_EQ(m.Grid().MessageCount(), 3);
  m.SetFilterOptions(true, true);
  m.WaitForJob();
  EXPECT_EQ(Shown(), (Names{"Alpha", "Gamma"}));  // both conditions
  EXPECT_TRUE(m.Settings().SearchAllTrue);

  // The fields emptied without a reload: nothing is installed any more, the list stays until
  // it is read again.
  m.ClearFilterFields();
  EXPECT_FALSE(m.IsFilterActive());
  EXPECT_FALSE(m.FilterHook());
  EXPECT_EQ(Shown(), (Names{"Alpha", "Gamma"}));
  EXPECT_TRUE(m.FilterApplied());
  // The next reading of the list is unfiltered and loses the mark.
  m.ReloadMessageList();
  EXPECT_EQ(m.Grid().MessageCount(), 1503);
  EXPECT_FALSE(m.FilterApplied());
}

// A reload cancelled while it reads leaves the list, the fields and the filter as they were.
TEST_F(MainCoreFilterTest, CancelledApplyChangesNothing) {
  TMainCore& m = Start();
  ASSERT_TRUE(m.SelectFolder(Node("Inbox")));
  ASSERT_TRUE(m.ApplyFilter(Text("report")));
  m.WaitForJob();
  ASSERT_EQ(Shown(), (Names{"Alpha", "Gamma"}));

  int reports = 0;
  host.OnProgress = [&](const TJobProgress& p) {
    if (p.Visible && ++reports == 2) host.Token.Request();
  };
  ASSERT_TRUE(m.ApplyFilter(Text("nothing")));
  m.WaitForJob();
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(Shown(), (Names{"Alpha", "Gamma"}));
  EXPECT_EQ(m.FilterFields().Text, "report");
  EXPECT_TRUE(m.FilterApplied());
  EXPECT_FALSE(m.Busy());
  // The sources keep the old filter: a plain reload shows the same list.
  m.ReloadMessageList();
  EXPECT_EQ(Shown(), (Names{"Alpha", "Gamma"}));
  host.OnProgress = nullptr;
}

// The archive run asks whether the active filter applies; Yes archives only what it accepts,
// No archives everything.
TEST_F(MainCoreFilterTest, ArchiveRunAppliesTheFilterWhenAsked) {
  TMainCore& m = Start();
  ASSERT_TRUE(m.SelectFolder(Node("Projects")));
  ASSERT_TRUE(m.ApplyFilter(Text("report")));
  m.WaitForJob();
  ASSERT_EQ(Shown(), (Names{"Plan"}));
  host.Choose = [&](const TChooseProfileRequest& r) {
    TChooseProfileResult result;
    result.OK = true;
    result.NoQuestions = true;
    for (const auto& item : r.Profiles)
      if (item.Name == "Mail files") result.ProfileID = item.ID;
    return result;
  };
  for (TMsgDlgBtn answer : {mbYes, mbNo}) {
    host.Answers = {answer};
    host.Asked.clear();
    ASSERT_TRUE(m.StartArchive(false, 0));
    m.WaitForJob();
    ASSERT_EQ(host.Asked.size(), 1u);
    EXPECT_EQ(host.Asked[0], kFilterQuestion);
    EXPECT_TRUE(m.LastArchiveResult().Started) << m.LastArchiveResult().Message;
    std::vector<std::string> saved;
    for (const std::string& file : m.LastSavedFiles())
      saved.push_back(fs::path(file).filename().string());
    std::sort(saved.begin(), saved.end());
    if (answer == mbYes) {
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_NE(saved[0].find("Plan"), std::string::npos) << saved[0];
    } else {
      EXPECT_EQ(saved.size(), 1u);  // the other message; the first is already archived
      if (!saved.empty()) EXPECT_NE(saved[0].find("Budget"), std::string::npos) << saved[0];
    }
  }
}
