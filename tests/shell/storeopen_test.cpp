// The job that reads the grid's stores on the worker: each store's parser handed to its source
// at the end, what could not be read reported and closed, the two ways it reports progress,
// and its cancel.
#include "shell/storeopen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbxwriter.h"
#include "recordingsink.h"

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
