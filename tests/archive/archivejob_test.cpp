#include "archive/archivejob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "dbxwriter.h"
#include "folderlist.h"
#include "ownerqueue.h"
#include "recordingsink.h"
#include "store/foldertree.h"
#include "store/sources.h"

using namespace corvana;
using corvana::test::TRecordingSink;
namespace fs = std::filesystem;

namespace {

gen::Message Mail(const std::string& subject) {
  gen::Message m = gen::MessageFromRaw("From: Ann <ann@example.com>\r\nSubject: " + subject +
                                       "\r\nDate: Mon, 5 Jan 2004 12:00:00 +0000\r\n\r\nBody of " +
                                       subject + "\r\n");
  m.flags = 1u | gen::kMsgFlagRead;
  return m;
}

std::vector<std::string> MailFiles(const fs::path& root) {
  std::vector<std::string> r;
  if (!fs::exists(root)) return r;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".eml")
      r.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(r.begin(), r.end());
  return r;
}

using OwnerQueue = corvana::test::TOwnerQueue;

// A folder list with Inbox (20 messages) and Work (2), the profiles the jobs copy, and the
// folder tree the windows would show.
class ArchiveJobTest : public ::testing::Test {
protected:
  fs::path dir, store, archive;
  TQVProfileList profiles;
  TQVProfile* mail = nullptr;
  std::unique_ptr<TProfileSets> sets;
  TFolderSource folderSource;
  TFolderTree tree;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("archivejob-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    store = dir / "store";
    archive = dir / "archive";
    fs::create_directories(store);
    std::vector<gen::Message> inbox;
    for (int i = 0; i < 20; ++i) inbox.push_back(Mail("Message " + std::to_string(100 + i)));
    WriteStore("Inbox.dbx", inbox);
    WriteStore("Work.dbx", {Mail("Plan"), Mail("Budget")});
    test::WriteFolderList((store / "Folders.dbx").string(), {{1, 0, "Local Folders", nullptr, 0},
                                                             {2, 1, "Inbox", "Inbox.dbx", 20},
                                                             {3, 1, "Work", "Work.dbx", 2}});
    folderSource.SetFileName((store / "Folders.dbx").string());
    folderSource.Open();
    tree.Rebuild(folderSource.Folders());

    TQVProfile* root = CreateRootGroup(profiles);
    root->SetRootPath(archive.string() + "/");
    mail = root->SubProfiles().AddNew();
    mail->SetName("Mail files");
    mail->SetSaveType(stMailWithAttachments);
    mail->SetRootPath(archive.string() + "/");
    mail->SetSavingPattern("%Folder name\\%Subject");
    AssignAutomaticIDs(profiles);
    sets = std::make_unique<TProfileSets>((dir / "test.fpr").string(), &profiles);
    sets->LoadProfileSets();
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteStore(const std::string& name, const std::vector<gen::Message>& messages) {
    gen::WriteFileBytes((store / name).string(), gen::BuildMessageStore(messages, {}));
  }
  TFolderNode* Node(const std::string& text) {
    for (TFolderNode* n : tree.Nodes())
      if (n->Text() == text) return n;
    ADD_FAILURE() << "no node " << text;
    return nullptr;
  }
  TArchiveJobInput Input(std::initializer_list<const char*> selected) {
    TArchiveJobInput in;
    in.FolderListFile = folderSource.FileName();
    for (const char* name : selected) in.Selection.push_back(FolderRefOf(Node(name)));
    in.DataFolder = dir.string() + "/";
    in.Headless = true;
    return in;
  }
  static std::function<TChooseProfileResult(const TChooseProfileRequest&)> Pick(
      int32_t id, bool setAsDefault = false) {
    return [=](const TChooseProfileRequest&) {
      TChooseProfileResult r;
      r.OK = true;
      r.ProfileID = id;
      r.NoQuestions = true;
      r.SetAsDefault = setAsDefault;
      return r;
    };
  }
};

// The cancel comes from another thread while the job is between two messages: the job stops at
// the next message and its result says what it wrote, which is exactly what is on disk.
TEST_F(ArchiveJobTest, ACancelFromAnotherThreadStopsAtTheNextMessage) {
  TArchiveJobInput in = Input({"Inbox", "Work"});
  in.Options = aoNoQuestions;  // the profile in force, as with -p
  int64_t clock = 0;
  in.TickCount = [&] { return clock += 1000; };  // every message reports its progress
  auto job = std::make_shared<TArchiveJob>(in, profiles, sets.get(), nullptr, mail);

  TRecordingSink sink;
  std::mutex m;
  std::condition_variable cv;
  bool atFifth = false, cancelled = false;
  sink.OnProgress = [&](const TJobProgress& p) {
    if (p.MessagesDone != 5) return;
    std::unique_lock<std::mutex> lock(m);
    atFifth = true;
    cv.notify_all();
    cv.wait(lock, [&] { return cancelled; });  // the canceller's turn
  };
  TJobRunner runner;
  ASSERT_TRUE(runner.Start(
      "archive", [job](IJobSink& s) { job->Run(s); }, sink));
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return atFifth; });
    sink.Cancel().Request();
    cancelled = true;
    cv.notify_all();
  });
  runner.Wait();
  {
    std::lock_guard<std::mutex> lock(m);
    atFifth = true;  // a job that ended early must not leave the canceller waiting
    cv.notify_all();
  }
  canceller.join();

  const TArchiveResult& r = job->Result();
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.MessagesDone, 5);
  EXPECT_EQ(r.FilesWritten, 5);
  EXPECT_EQ(MailFiles(archive).size(), 5u);
  EXPECT_EQ(job->Changes().LastSavedFiles.size(), 5u);
  EXPECT_FALSE(fs::exists(archive / "Work"));
}

// Questions and the profile dialog cross to the owner thread and their answers come back; the
// folder given a profile ("Set as default") and the profile chosen reach the owner's objects
// only when the job has ended, and the owner's sets file is not written by the job.
TEST_F(ArchiveJobTest, AnswersFromTheOwnerThreadAndChangesHandedBack) {
  TArchiveJobInput in = Input({"Work"});
  in.FilterActive = true;
  in.RecordFilter = [](TDBXRecord& rec, bool& accept) {
    accept = static_cast<TCustomMessageRec&>(rec).Data.Subject == "Plan";
  };
  auto job = std::make_shared<TArchiveJob>(in, profiles, sets.get(), nullptr, nullptr);
  // What the windows change while the job runs does not reach it: it works on its copies.
  mail->SetRootPath((dir / "elsewhere").string() + "/");

  TRecordingSink ui;
  std::thread::id owner = std::this_thread::get_id(), answeredOn;
  ui.Answer = [&](const TQuestion& q) {
    answeredOn = std::this_thread::get_id();
    EXPECT_EQ(q.Kind, TQuestionKind::qkApplyFilter);
    return mbYes;
  };
  ui.Choose = Pick(mail->ID(), /*setAsDefault=*/true);
  OwnerQueue queue;
  TMarshalSink sink(ui, queue.Post());
  TJobRunner runner(queue.Post());
  std::atomic<bool> done{false};
  TQVProfile* current = nullptr;
  bool autoRebuild = true;
  std::string lastRoot;
  std::vector<std::string> lastSaved;
  std::string errors;
  ASSERT_TRUE(runner.Start(
      "archive", [job](IJobSink& s) { job->Run(s); }, sink, [&] { done = true; }));
  queue.RunUntil([&] { return done.load(); });
  // Until the owner applies the changes, its objects are as they were.
  EXPECT_EQ(sets->FolderProfileID(*Node("Work")->Folder()), -1);
  EXPECT_EQ(current, nullptr);
  TArchiveTargets t;
  t.Profiles = &profiles;
  t.ProfileSets = sets.get();
  t.Tree = &tree;
  t.CurrentProfile = &current;
  t.AutoRebuildIndex = &autoRebuild;
  t.LastRootPath = &lastRoot;
  t.LastSavedFiles = &lastSaved;
  t.ArchiveErrors = &errors;
  job->Apply(t);

  EXPECT_EQ(answeredOn, owner);
  EXPECT_EQ(ui.Captions(), std::vector<std::string>{"Archiving profile for Work"});
  ASSERT_FALSE(job->Result().Failed) << job->Result().Message;
  EXPECT_EQ(MailFiles(archive), std::vector<std::string>{"Work/Plan.eml"});  // the filter held
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_EQ(current, mail);
  EXPECT_EQ(lastRoot, archive.string() + "/");
  EXPECT_EQ(lastSaved.size(), 1u);
  EXPECT_EQ(sets->FolderProfileID(*Node("Work")->Folder()), mail->ID());
  EXPECT_EQ(sets->FolderProfileID(*Node("Inbox")->Folder()), -1);
  EXPECT_FALSE(ui.Events.empty());
}

// Two archive jobs reading the same folders at once (each with its own files) write the same
// archive as one job alone.
TEST_F(ArchiveJobTest, TwoJobsOverTheSameStoresWriteWhatOneWrites) {
  // The jobs are made here, on the owner thread; only their runs go on at once.
  TArchiveJobInput input = Input({"Inbox", "Work"});
  input.Options = aoNoQuestions;
  auto make = [&](const fs::path& root) {
    TQVProfileList copy;
    CloneProfiles(profiles, copy);
    TQVProfile* p = ProfileAtPath(copy, ProfilePathOf(mail));
    p->SetRootPath(root.string() + "/");
    return std::make_shared<TArchiveJob>(input, copy, nullptr, nullptr, p);
  };
  auto run = [&](const std::shared_ptr<TArchiveJob>& job) {
    TRecordingSink sink;
    job->Run(sink);
    EXPECT_FALSE(job->Result().Failed) << job->Result().Message;
    return job->Result().FilesWritten;
  };
  EXPECT_EQ(run(make(dir / "alone")), 22);
  int64_t a = 0, b = 0;
  auto jobA = make(dir / "first"), jobB = make(dir / "second");
  std::thread first([&] { a = run(jobA); });
  std::thread second([&] { b = run(jobB); });
  first.join();
  second.join();
  EXPECT_EQ(a, 22);
  EXPECT_EQ(b, 22);
  const std::vector<std::string> alone = MailFiles(dir / "alone");
  EXPECT_EQ(MailFiles(dir / "first"), alone);
  EXPECT_EQ(MailFiles(dir / "second"), alone);
  for (const std::string& f : alone) {
    const auto read = [](const fs::path& p) {
      std::string s(fs::file_size(p), '\0');
      FILE* file = std::fopen(p.c_str(), "rb");
      if (file) {
        s.resize(std::fread(s.data(), 1, s.size(), file));
        std::fclose(file);
      }
      return s;
    };
    EXPECT_EQ(read(dir / "first" / f), read(dir / "alone" / f)) << f;
    EXPECT_EQ(read(dir / "second" / f), read(dir / "alone" / f)) << f;
  }
}

// A selected folder that the folder list no longer holds (the list changed on disk) fails the
// run with a message naming it: nothing is archived in its place.
TEST_F(ArchiveJobTest, ASelectedFolderGoneFromTheListFailsTheRun) {
  TArchiveJobInput in = Input({"Inbox"});
  in.Options = aoNoQuestions;
  in.Selection.push_back({{0, 0, 7}, "Local Folders\\Gone"});
  auto job = std::make_shared<TArchiveJob>(in, profiles, sets.get(), nullptr, mail);
  TRecordingSink sink;
  job->Run(sink);
  EXPECT_TRUE(job->Result().Failed);
  EXPECT_NE(job->Result().Message.find("\"Local Folders\\Gone\" is no longer in the folder list"),
            std::string::npos)
      << job->Result().Message;
  EXPECT_TRUE(MailFiles(archive).empty());
}

TEST(ArchiveJobPaths, ProfilesAndFoldersByTheirPlace) {
  TQVProfileList top;
  TQVProfile* root = CreateRootGroup(top);
  TQVProfile* a = root->SubProfiles().AddNew();
  TQVProfile* b = a->SubProfiles().AddNew();
  b->SetName("Deep");
  EXPECT_EQ(ProfilePathOf(b), (TProfilePath{0, 0, 0}));
  EXPECT_EQ(ProfileAtPath(top, {0, 0, 0}), b);
  EXPECT_EQ(ProfileAtPath(top, {0, 1}), nullptr);
  EXPECT_TRUE(ProfilePathOf(nullptr).empty());

  TQVProfileList copy;
  CloneProfiles(top, copy);
  TQVProfile* deep = ProfileAtPath(copy, {0, 0, 0});
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(deep, b);
  EXPECT_EQ(deep->Name(), "Deep");
  EXPECT_EQ(deep->ID(), b->ID());
  EXPECT_EQ(copy.LastID, top.LastID);
}

}  // namespace
