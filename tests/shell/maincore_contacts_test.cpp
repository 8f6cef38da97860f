// The contact scan as the main core runs it: a job over the folder list whose pairs reach the
// book when it ends, and the question asked first while a filter is active.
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

g::Message From(const std::string& sender, const std::string& subject) {
  g::Message m;
  m.text = "From: " + sender + "\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.senderName = sender;
  m.senderAddress = sender + "@example.com";
  m.flags = 1u << 17;  // received
  m.receivedTime = g::FileTimeFromUtc(2021, 12, 1, 12);
  return m;
}

struct Observer : ICoreObserver {
  int ContactChanges = 0;
  void ContactsChanged() override { ++ContactChanges; }
};

// Runs a real core over a folder list and two stores in a temporary folder. The process id and
// test name in the path keep parallel runs apart.
class MainCoreContactsTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana_corecontacts_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "store");
    // Old lies inside Inbox, so a full scan has to reach a nested folder to find carol. The last
    // number of each row agrees with the messages written to its store below.
    test::WriteFolderList((dir / "store" / "Folders.dbx").string(),
                          {{1, 0, "Local Folders", nullptr, 0},
                           {2, 1, "Inbox", "Inbox.dbx", 2},
                           {3, 2, "Old", "Old.dbx", 1}});
    g::WriteFileBytes((dir / "store" / "Inbox.dbx").string(),
                      g::BuildMessageStore({From("alice", "Alpha"), From("bob", "Beta")}, {}));
    g::WriteFileBytes((dir / "store" / "Old.dbx").string(),
                      g::BuildMessageStore({From("carol", "Gamma")}, {}));
    params =
        TRunParams({"-ff", (dir / "store" / "Folders.dbx").string()}, (dir / "corvana").string());
    TMainCoreConfig config;
    config.ProgramPath = (dir / "corvana").string();
    config.DataFolder = (dir / "data").string();
    core = std::make_unique<TMainCore>(host, params, config);
    core->Start();
    // Set after Start, so changes reported during start-up are not counted.
    core->SetObserver(&observer);
  }
  void TearDown() override {
    // The core goes first, while its files and the observer still exist; left to member
    // destruction, the observer would die before it, being declared later.
    core.reset();
    fs::remove_all(dir);
  }
  // Lists addresses in book order, and the test compares that order too.
  std::vector<std::string> Senders() {
    std::vector<std::string> out;
    TAddressBook& book = core->AddressBook();
    for (int i = 0; i < book.Count(); ++i)
      for (const auto& e : book.Contact(i)->Entries()) out.push_back(e.Address);
    return out;
  }

  fs::path dir;
  test::TRecordingSink host;
  TRunParams params{{}, ""};
  std::unique_ptr<TMainCore> core;
  Observer observer;
};

}  // namespace

// Yes drops the filter and scans everything, No scans only what the filter shows, and Cancel
// starts nothing and keeps the filter. The first row's answer goes unused because no question is
// asked without a filter.
TEST_F(MainCoreContactsTest, ScanWithAndWithoutTheFilter) {
  const struct {
    bool Filter;
    TMsgDlgBtn Answer;
    bool Started;
    std::vector<std::string> Found;
    bool FilterAfter;
  } cases[] = {
      {false, mbYes, true, {"alice@example.com", "bob@example.com", "carol@example.com"}, false},
      {true, mbCancel, false, {}, true},
      {true, mbNo, true, {"alice@example.com"}, true},
      {true, mbYes, true, {"alice@example.com", "bob@example.com", "carol@example.com"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Filter) + "/" + std::to_string(c.Answer));
    // All rows share one core, so contacts and questions from the row before must go first.
    core->AddressBook().Clear();
    host.Questions.clear();
    if (c.Filter) {
      TFilterFields f;
      f.EasyVisible = false;
      // Only alice's message matches, leaving one of three for a filtered scan.
      f.Subject = "Alpha";
      ASSERT_TRUE(core->ApplyFilter(f));
      // The filter runs as a job, so its state is checked only after the wait.
      core->WaitForJob();
      ASSERT_TRUE(core->IsFilterActive());
    }
    host.Answers = {c.Answer};
    // Taken after the clearing and filtering, so the difference below belongs to the scan alone.
    const int changes = observer.ContactChanges;
    EXPECT_EQ(core->StartScanContacts(), c.Started);
    core->WaitForJob();
    EXPECT_EQ(host.Questions.size(), c.Filter ? 1u : 0u);
    if (c.Filter) {
      EXPECT_EQ(host.Questions[0].Kind, TQuestionKind::qkClearFilterForScan);
      EXPECT_EQ(host.Questions[0].Text, kScanFilterQuestion);
    }
    EXPECT_EQ(Senders(), c.Found);
    // A scan reports once however many contacts it adds: three new ones still count as one change.
    EXPECT_EQ(observer.ContactChanges, changes + (c.Started ? 1 : 0));
    EXPECT_EQ(core->IsFilterActive(), c.FilterAfter);
    // An unused answer, as in the first row, must not be left to answer a question raised while
    // the next row applies its filter.
    host.Answers.clear();
  }
}
