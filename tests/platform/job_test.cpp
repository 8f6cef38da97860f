#include "platform/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ownerqueue.h"
#include "recordingsink.h"

using namespace corvana;
using corvana::test::TRecordingSink;

namespace {

using OwnerQueue = corvana::test::TOwnerQueue;

// A gate the job waits at until the test opens it.
struct Gate {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Open = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [&] { return Open; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(Mutex);
    Open = true;
    Changed.notify_all();
  }
};

TEST(JobRunnerTest, OneJobAtATimeAndItsCompletionOnTheWaitingThread) {
  TRecordingSink sink;
  TJobRunner runner;
  Gate gate;
  std::thread::id ranOn, doneOn;
  ASSERT_TRUE(runner.Start(
      "first",
      [&](IJobSink&) {
        ranOn = std::this_thread::get_id();
        gate.Wait();
      },
      sink, [&] { doneOn = std::this_thread::get_id(); }));
  EXPECT_TRUE(runner.Running());
  EXPECT_EQ(runner.Current(), "first");
  bool secondRan = false;
  EXPECT_FALSE(runner.Start(
      "second", [&](IJobSink&) { secondRan = true; }, sink));
  gate.Release();
  runner.Wait();
  EXPECT_FALSE(runner.Running());
  EXPECT_FALSE(secondRan);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(doneOn, std::this_thread::get_id());

  // An error that escapes a job is kept, and the next job may start.
  ASSERT_TRUE(runner.Start(
      "failing", [](IJobSink&) { throw std::runtime_error("disk gone"); }, sink));
  runner.Wait();
  EXPECT_EQ(runner.LastError(), "disk gone");
  ASSERT_TRUE(runner.Start(
      "third", [](IJobSink&) {}, sink));
  runner.Wait();
  EXPECT_EQ(runner.LastError(), "");
}

TEST(JobRunnerTest, ACompletionIsPostedToTheOwner) {
  TRecordingSink sink;
  OwnerQueue owner;
  TJobRunner runner(owner.Post());
  std::atomic<bool> done{false};
  ASSERT_TRUE(runner.Start(
      "job", [](IJobSink&) {}, sink, [&] { done = true; }));
  owner.RunUntil([&] { return done.load(); });
  EXPECT_FALSE(runner.Running());
}

// The job's question crosses to the owner thread, which answers it; the worker waits for the
// answer and only the worker waits.
TEST(JobMarshalSinkTest, AQuestionAnsweredOnTheOwnerThreadReachesTheJob) {
  TRecordingSink ui;
  std::thread::id askedOn;
  ui.Answer = [&](const TQuestion& q) {
    askedOn = std::this_thread::get_id();
    return q.Kind == TQuestionKind::qkApplyFilter ? mbNo : mbCancel;
  };
  ui.Choose = [](const TChooseProfileRequest& r) {
    TChooseProfileResult result;
    result.OK = true;
    result.ProfileID = static_cast<int32_t>(r.Caption.size());
    return result;
  };
  OwnerQueue owner;
  TMarshalSink sink(ui, owner.Post());
  TJobRunner runner(owner.Post());
  std::atomic<bool> done{false};
  TMsgDlgBtn answer = mbYes;
  int32_t chosen = -1;
  std::string refusal;
  ASSERT_TRUE(runner.Start(
      "asking",
      [&](IJobSink& s) {
        answer = s.Ask({TQuestionKind::qkApplyFilter, "Apply the filter ?",
                        TMsgDlgType::mtInformation, mbYesNoCancel});
        chosen = s.ChooseProfile({"Archiving profile for Inbox", false, false, true, {}}).ProfileID;
        ui.Answer = nullptr;  // nobody to ask now: the owner's refusal reaches the job
        try {
          s.Ask({TQuestionKind::qkDeleteLastSaved, "Mark ?"});
        } catch (const EHostCannotAsk& e) {
          refusal = e.what();
        }
      },
      sink, [&] { done = true; }));
  owner.RunUntil([&] { return done.load(); });
  EXPECT_EQ(answer, mbNo);
  EXPECT_EQ(askedOn, std::this_thread::get_id());
  EXPECT_EQ(chosen, static_cast<int32_t>(std::string("Archiving profile for Inbox").size()));
  EXPECT_NE(refusal.find("Mark ?"), std::string::npos);
  EXPECT_EQ(ui.Asked.size(), 2u);
}

// Progress does not wait for the owner; reports that pile up while the owner is busy reach it as
// the latest one. The cancel set on the owner thread stops the worker's loop.
TEST(JobMarshalSinkTest, ProgressIsCoalescedAndTheCancelCrossesBack) {
  TRecordingSink ui;
  OwnerQueue owner;
  TMarshalSink sink(ui, owner.Post());
  TJobRunner runner(owner.Post());
  std::atomic<bool> done{false};
  std::atomic<int> reported{0};
  ASSERT_TRUE(runner.Start(
      "counting",
      [&](IJobSink& s) {
        for (int i = 1; i <= 1000; ++i) {
          TJobProgress p;
          p.ItemsDone = i;
          s.Progress(p);
          reported = i;
        }
        while (!s.Cancel().Requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      sink, [&] { done = true; }));
  // The owner is busy until every report was made; then it lets them through and cancels.
  while (reported.load() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_LE(owner.Pending(), 2u);
  owner.RunUntil([&] { return !ui.Progresses.empty(); });
  EXPECT_EQ(ui.Progresses.back().ItemsDone, 1000);
  ui.Cancel().Request();
  owner.RunUntil([&] { return done.load(); });
  EXPECT_LE(ui.Progresses.size(), 2u);
}

TEST(JobCancelTokenTest, FollowsAProcessWideFlag) {
  std::atomic<bool> signal{false};
  TCancelToken token(&signal);
  EXPECT_FALSE(token.Requested());
  signal = true;
  EXPECT_TRUE(token.Requested());
  token.Reset();
  EXPECT_TRUE(token.Requested());  // the signal stays
  signal = false;
  token.Request();
  EXPECT_TRUE(token.Requested());
  token.Reset();
  EXPECT_FALSE(token.Requested());
}

}  // namespace

// A sink nobody listens to answers with the button that does the least, one of those offered.
TEST(NullJobSink, AnswersWithTheButtonThatDoesTheLeast) {
  TNullJobSink sink;
  struct Row {
    TMsgDlgButtons buttons;
    TMsgDlgBtn answer;
  } rows[] = {
      {mbYesNoCancel, mbCancel}, {mbOKCancel, mbCancel}, {mbYesNo, mbNo}, {mbOK, mbOK},
      {mbYes | mbAll, mbYes},    {0, mbCancel},
  };
  for (const Row& r : rows)
    EXPECT_EQ(sink.Ask({TQuestionKind::qkApplyFilter, "?", TMsgDlgType::mtConfirmation, r.buttons}),
              r.answer)
        << r.buttons;
  sink.Notice("nobody reads this");
  EXPECT_FALSE(sink.Cancel().Requested());
  EXPECT_THROW(sink.ChooseProfile({}), EHostCannotAsk);
}
