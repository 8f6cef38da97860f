// The job that reads the grid's stores on the worker: each store's parser handed to its source
// at the end, what could not be read reported and closed, the two ways it reports progress,
// and its cancel.
#include "shell/storeopen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbxwriter.h"
#include "recordingsink.h"
#include "shell/discussions.h"

using namespace corvana;
namespace fs = std::filesystem;
namespace g = corvana::gen;

namespace {

g::Message Mail(int n) {
  g::Message m;
  const std::string subject = "Mail " + std::to_string(n);
  m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.flags = 1;
  m.receivedTime = g::FileTimeFromUtc(2021, 12, 1 + n % 28, 12);
  m.sentTime = m.receivedTime;
  return m;
}

class StoreOpenJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvana_storeopen_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<g::Message> big;
    for (int i = 0; i < 1200; ++i) big.push_back(Mail(i));
    g::WriteFileBytes(Path("Big.dbx"), g::BuildMessageStore(big, {}));
    g::WriteFileBytes(Path("Small.dbx"), g::BuildMessageStore({Mail(1), Mail(2)}, {}));
    g::WriteFileBytes(Path("Junk.dbx"), std::string(600, 'Z'));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // The sources of the files, added closed to the set.
  std::vector<TMessageSource*> Sources(const std::vector<std::string>& files) {
    std::vector<TMessageSource*> out;
    for (const std::string& f : files) {
      auto s = std::make_unique<TMessageSource>();
      s->SetFileName(f);
      out.push_back(set.Add(std::move(s)));
    }
    return out;
  }

  fs::path dir;
  TMessageSources set;
  test::TRecordingSink sink;
};

}  // namespace

TEST_F(StoreOpenJobTest, ParsersGoToTheirSourcesAndFailuresAreReported) {
  TStoreOpenJob job;
  job.Files = {Path("Small.dbx"), Path("Junk.dbx"), Path("Gone.dbx"), Path("Big.dbx")};
  const std::vector<TMessageSource*> sources = Sources(job.Files);
  job.Run(sink);
  EXPECT_FALSE(job.Cancelled());
  // Small stores open without a progress window.
  EXPECT_TRUE(sink.Progresses.empty());
  // A source the set holds no more is left alone, and its failure is not news.
  set.Delete(set.IndexOf(sources[2]));
  const std::string errors = job.Adopt({sources[0], sources[1], nullptr, sources[3]}, set);
  EXPECT_TRUE(sources[0]->Active());
  EXPECT_FALSE(sources[1]->Active());
  EXPECT_TRUE(sources[3]->Active());
  EXPECT_EQ(sources[3]->Messages()->Count(), 1200);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(errors.find("\r\n\r\n"), std::string::npos) << errors;  // the junk store only
  EXPECT_EQ(errors.find("Gone.dbx"), std::string::npos) << errors;
}

TEST_F(StoreOpenJobTest, AnOpenSourceThatCannotBeReadAgainIsClosed) {
  g::WriteFileBytes(Path("Changed.dbx"), g::BuildMessageStore({Mail(3)}, {}));
  const std::vector<TMessageSource*> sources = Sources({Path("Changed.dbx")});
  sources[0]->Open(nullptr);
  ASSERT_TRUE(sources[0]->Active());
  g::WriteFileBytes(Path("Changed.dbx"), std::string(600, 'Z'));
  TStoreOpenJob job;
  job.Files = {Path("Changed.dbx")};
  job.Run(sink);
  EXPECT_FALSE(job.Adopt(sources, set).empty());
  EXPECT_FALSE(sources[0]->Active());
}

TEST_F(StoreOpenJobTest, OneProgressOverAllStoresUnderItsCaption) {
  TStoreOpenJob job;
  job.Files = {Path("Small.dbx"), Path("Big.dbx")};
  job.Caption = "Filtering messages";
  job.Run(sink);
  ASSERT_GE(sink.Progresses.size(), 3u);
  for (const TJobProgress& p : sink.Progresses) EXPECT_EQ(p.Caption, "Filtering messages");
  EXPECT_FALSE(sink.Progresses.back().Visible);
  const TJobProgress& last = sink.Progresses[sink.Progresses.size() - 2];
  EXPECT_TRUE(last.Visible);
  EXPECT_EQ(last.Folder, "Big.dbx");
  // The count goes on from the stores already read.
  EXPECT_EQ(last.MessagesTotal, last.MessagesDone);
  EXPECT_GT(last.MessagesTotal, 1200);
  EXPECT_EQ(last.Line2, std::to_string(last.MessagesDone) + " of " +
                            std::to_string(last.MessagesTotal) + " messages read");
}

TEST_F(StoreOpenJobTest, CancelStopsBeforeTheNextStoreAndInsideOne) {
  TStoreOpenJob before;
  before.Files = {Path("Small.dbx")};
  sink.Token.Request();
  before.Run(sink);
  EXPECT_TRUE(before.Cancelled());
  const std::vector<TMessageSource*> sources = Sources(before.Files);
  EXPECT_EQ(before.Adopt(sources, set), "");
  EXPECT_FALSE(sources[0]->Active());

  sink.Token.Reset();
  TStoreOpenJob inside;
  inside.Files = {Path("Big.dbx"), Path("Small.dbx")};
  inside.Caption = "Filtering messages";
  sink.OnProgress = [this](const TJobProgress& p) {
    if (p.Visible && p.MessagesDone > 0) sink.Token.Request();
  };
  inside.Run(sink);
  EXPECT_TRUE(inside.Cancelled());
  EXPECT_FALSE(sink.Progresses.back().Visible);  // the progress is hidden all the same
  EXPECT_EQ(inside.Adopt(Sources(inside.Files), set), "");
}

namespace {

// The merged list in display order, one line per message: its depth, subject and id, and
// whether it was recreated.
std::string Shown(const TMessageSources& set) {
  std::string out;
  for (TDBXRecord* r : set.Merged()) {
    const auto* m = static_cast<const TCustomMessageRec*>(r);
    int depth = 0;
    for (const TCustomMessageRec* p = m->ParentMessage(); p; p = p->ParentMessage()) ++depth;
    out += std::string(static_cast<size_t>(depth), '.') + m->Data.Subject + " <" +
           m->Data.MessageId + ">" + (m->Data.Recreated ? " recreated" : "") + "\n";
  }
  return out;
}

}  // namespace

TEST_F(StoreOpenJobTest, TheListThreadedInTheJobIsTheListThreadedOnTheOwnerThread) {
  // By references (chains of five, every seventh message missing from the index so that its
  // replies get a recreated parent), with received times shared by several messages; by
  // subject ("Re:" replies of a topic); both stores in one selection; with and without the
  // recreation of missing messages.
  g::GenerateOptions go;
  go.count = 400;
  go.seed = 5;
  go.threadLength = 5;
  go.unindexedEvery = 7;
  std::vector<g::Message> refs = g::GenerateMessages(go);
  refs[0].flags = refs[0].flags.value_or(0) | g::kMsgFlagThreadByRefs;
  for (size_t i = 0; i < refs.size(); ++i)
    if (i % 3 == 1) refs[i].receivedTime = refs[i - 1].receivedTime;
  g::StoreOptions byReceived;
  byReceived.sortColumn = 3;
  g::WriteFileBytes(Path("Refs.dbx"), g::BuildMessageStore(refs, byReceived));
  std::vector<g::Message> topics;
  for (int i = 0; i < 60; ++i) {
    g::Message m = Mail(i);
    const std::string topic = "Topic " + std::to_string(i % 9);
    m.subject = (i >= 9 ? "Re: " : "") + topic;
    m.sortSubject = topic;
    topics.push_back(m);
  }
  g::WriteFileBytes(Path("Topics.dbx"), g::BuildMessageStore(topics, {}));

  const std::vector<std::vector<std::string>> selections = {
      {Path("Refs.dbx")}, {Path("Topics.dbx")}, {Path("Topics.dbx"), Path("Refs.dbx")}};
  for (const auto& files : selections)
    for (const bool recreate : {true, false}) {
      // The owner thread's way.
      TMessageSources owner;
      std::vector<TMessageSource*> ownerSources;
      for (const std::string& f : files) {
        auto s = std::make_unique<TMessageSource>();
        s->SetFileName(f);
        ownerSources.push_back(owner.Add(std::move(s)));
      }
      TStoreOpenJob plain;
      plain.Files = files;
      plain.Run(sink);
      ASSERT_EQ(plain.Adopt(ownerSources, owner), "");
      EXPECT_FALSE(plain.HandOver(ownerSources, owner));  // nothing threaded in that job
      owner.MergeOpened();
      owner.Sort(skReceivedTime, true);
      owner.Thread(recreate, GroupBySubject);

      // The job's way.
      TMessageSources handed;
      std::vector<TMessageSource*> handedSources;
      for (const std::string& f : files) {
        auto s = std::make_unique<TMessageSource>();
        s->SetFileName(f);
        handedSources.push_back(handed.Add(std::move(s)));
      }
      TStoreOpenJob job;
      job.Files = files;
      job.Thread = true;
      job.RecreateMissing = recreate;
      job.SubjectHandler = GroupBySubject;
      job.Run(sink);
      ASSERT_EQ(job.Adopt(handedSources, handed), "");
      ASSERT_TRUE(job.HandOver(handedSources, handed));

      const std::string expected = Shown(owner);
      EXPECT_EQ(Shown(handed), expected) << files.size() << " stores, recreate " << recreate;
      EXPECT_EQ(handed.Merged().RecreatedCount(), owner.Merged().RecreatedCount());
      // (The list threads by references when its first message says so: the store alone.)
      if (recreate && files == std::vector<std::string>{Path("Refs.dbx")})
        EXPECT_NE(expected.find(" recreated"), std::string::npos);
      EXPECT_NE(expected.find("\n."), std::string::npos);  // some replies
      // The set goes on as any other: flat again, and threaded again the same.
      handed.Unthread();
      owner.Unthread();
      EXPECT_EQ(Shown(handed), Shown(owner));
      handed.Thread(recreate, GroupBySubject);
      owner.Thread(recreate, GroupBySubject);
      EXPECT_EQ(Shown(handed), Shown(owner));
    }
}
