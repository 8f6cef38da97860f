// Discussions by subject and the two display options.
#include "shell/discussions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbxwriter.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

TCustomMessageRec* AddMessage(TMessageList& list, const std::string& subject, int day) {
  auto m = std::make_unique<TOEMessageRec>();
  m->Data.Subject = subject + " #" + std::to_string(day);
  m->Data.SortSubject = subject;
  m->Data.SentTime = g::FileTimeFromUtc(2004, 3, day, 12);
  m->Data.ReceivedTime = m->Data.SentTime;
  TCustomMessageRec* raw = m.get();
  list.Add(std::move(m));
  return raw;
}

std::string Shape(const TMessageList& list) {
  // "head(child,child) head" by the day numbers in the subjects.
  std::string out;
  auto day = [](const TCustomMessageRec* m) {
    return m->Data.Subject.substr(m->Data.Subject.find('#') + 1);
  };
  for (TDBXRecord* r : list) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    if (!out.empty()) out += ' ';
    out += day(m);
    if (!m->Children().empty()) {
      out += '(';
      for (size_t i = 0; i < m->Children().size(); ++i)
        out += (i ? "," : "") + day(m->Children()[i]);
      out += ')';
    }
  }
  return out;
}

TEST(GroupBySubjectTest, DateChainsAndCase) {
  struct Case {
    std::vector<std::pair<std::string, int>> messages;
    std::string shape;
  };
  const Case cases[] = {
      // Day 30 heads; day 10 joins without a date check; day 1 is 9 days from day 10.
      {{{"s", 1}, {"s", 10}, {"s", 30}}, "30(10,1)"},
      // Day 20 joins; day 1 is 19 days from day 20 and starts its own discussion.
      {{{"s", 1}, {"s", 20}, {"s", 30}}, "1 30(20)"},
      // The 15-day limit between attachments: 14 days still joins, 15 days does not.
      {{{"s", 2}, {"s", 16}, {"s", 30}}, "30(16,2)"},
      {{{"s", 1}, {"s", 16}, {"s", 30}}, "1 30(16)"},
      // The limit is to the message attached last, not to the head: a chain spans 29 days.
      {{{"s", 1}, {"s", 15}, {"s", 29}, {"s", 30}}, "30(29,15,1)"},
      // Exactly two messages with the same subject are grouped.
      {{{"s", 5}, {"s", 2}}, "5(2)"},
      // Subjects that differ only in case are one discussion; other subjects stay apart.
      {{{"Hello", 3}, {"other", 4}, {"HELLO", 6}, {"hello", 1}}, "4 6(3,1)"},
      // Replies are sorted newest first whatever order the list had.
      {{{"s", 12}, {"s", 14}, {"s", 13}, {"s", 20}}, "20(14,13,12)"},
  };
  for (const Case& c : cases) {
    TMessageList list;
    for (const auto& [subject, day] : c.messages) AddMessage(list, subject, day);
    GroupBySubject(list);
    EXPECT_EQ(Shape(list), c.shape);
  }
  TMessageList empty;
  GroupBySubject(empty);
  EXPECT_TRUE(empty.Empty());
}

TEST(GroupBySubjectTest, ThroughTheMessageList) {
  TMessageList list;
  for (int day : {4, 1, 9}) AddMessage(list, "t", day);
  list.OnThreadBySubject = GroupBySubject;
  list.Thread(true);
  EXPECT_TRUE(list.Threaded());
  EXPECT_EQ(Shape(list), "9(4,1)");
  list.Unthread();
  EXPECT_EQ(list.Count(), 3);
}

class DiscussionOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("corvana_discussions_" + std::to_string(::getpid()));
    fs::create_directories(tmp_);
    // A newsgroup store: a reply to a parent that is not in the store, and a mail pair.
    std::vector<g::Message> msgs(3);
    const char* ids[] = {"<r1>", "<x1>", "<x2>"};
    for (int i = 0; i < 3; ++i) {
      msgs[i].text = "x\r\n";
      msgs[i].messageId = ids[i];
      msgs[i].subject = msgs[i].sortSubject = i == 0 ? "news" : "pair";
      msgs[i].sentTime = g::FileTimeFromUtc(2004, 1, 1 + i);
      msgs[i].flags = g::kMsgFlagRead | g::kMsgFlagThreadByRefs;
    }
    msgs[0].referenceIds = "<missing>";
    std::string path = (tmp_ / "News.dbx").string();
    g::WriteFileBytes(path, g::BuildMessageStore(msgs, {}));
    auto s = std::make_unique<TMessageSource>();
    s->SetFileName(path);
    s->Open();
    sources_.Add(std::move(s));
    options_.OnReloadMessageList = [this] {
      ++reloads_;
      sources_.Reload();
      options_.ThreadMessages(sources_);
    };
  }
  void TearDown() override { fs::remove_all(tmp_); }

  fs::path tmp_;
  TMessageSources sources_;
  TDiscussionOptions options_;
  int reloads_ = 0;
};

TEST_F(DiscussionOptionsTest, OptionsReloadOnlyOnChange) {
  EXPECT_TRUE(options_.OrganizeInDiscussions());
  EXPECT_TRUE(options_.RecreateMissingMessages());
  options_.ThreadMessages(sources_);
  // The missing parent is recreated above the reply.
  EXPECT_EQ(sources_.MessageCount(), 4);
  EXPECT_EQ(sources_.Merged().RecreatedCount(), 1);

  options_.SetOrganizeInDiscussions(true);
  options_.SetRecreateMissingMessages(true);
  EXPECT_EQ(reloads_, 0);

  options_.SetRecreateMissingMessages(false);
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(sources_.MessageCount(), 3);
  EXPECT_EQ(sources_.Merged().RecreatedCount(), 0);

  // Off: flat whatever "Recreate Missing Messages" says.
  for (bool recreate : {true, false}) {
    options_.SetOrganizeInDiscussions(false);
    options_.SetRecreateMissingMessages(recreate);
    EXPECT_EQ(sources_.MessageCount(), 3);
    EXPECT_FALSE(sources_.Merged().Threaded());
    for (TDBXRecord* r : sources_.Merged())
      EXPECT_EQ(static_cast<TCustomMessageRec*>(r)->ParentMessage(), nullptr);
    options_.SetOrganizeInDiscussions(true);
  }
}

TEST_F(DiscussionOptionsTest, MailFoldersGroupBySubjectInTheSet) {
  fs::path path = tmp_ / "Mail.dbx";
  std::vector<g::Message> msgs;
  for (int day : {1, 10, 30}) {
    g::Message m;
    m.text = "x\r\n";
    m.subject = m.sortSubject = "Offer";
    m.sentTime = g::FileTimeFromUtc(2004, 1, day);
    msgs.push_back(m);
  }
  g::WriteFileBytes(path.string(), g::BuildMessageStore(msgs, {}));
  TMessageSources mail;
  auto s = std::make_unique<TMessageSource>();
  s->SetFileName(path.string());
  s->Open();
  mail.Add(std::move(s));
  options_.ThreadMessages(mail);
  ASSERT_EQ(mail.MessageCount(), 3);
  auto* head = static_cast<TCustomMessageRec*>(mail.Merged().Get(0));
  EXPECT_EQ(head->Children().size(), 2u);
  EXPECT_EQ(mail.Merged().Get(1), head->Children()[0]);
  EXPECT_EQ(mail.Merged().Get(2), head->Children()[1]);
}

}  // namespace
