// Record lists: folder hierarchy, threading by references and by subject, sorting, counting.
#include <gtest/gtest.h>

#include "dbx_test_util.h"
#include "store/dbx.h"

using namespace corvana;
using namespace dbxtest;

namespace {

// FILETIME of a day in January 2004 (UTC), plus seconds.
uint64_t Day(int day, int seconds = 0) {
  // FILETIME counts 100-nanosecond steps from 1601. The first number is the seconds from 1601 to
  // 1970, the second those from 1970 to the start of 2004. Day(3, 5) adds 2 * 86400 + 5 = 172805
  // seconds before scaling.
  return (11644473600ULL + 1072915200ULL + 86400ULL * (day - 1) + seconds) * 10000000ULL;
}

// The list takes ownership and the returned pointer is only borrowed. SortSubject gets the subject
// unchanged, with no reply prefix removed, and the one time serves as both sent and received.
TOEMessageRec* Msg(TMessageList& list, const std::string& id, const std::string& refs = "",
                   const std::string& subject = "", uint64_t sent = 0) {
  auto m = std::make_unique<TOEMessageRec>();
  m->Data.MessageId = id;
  m->Data.ReferenceIds = refs;
  m->Data.Subject = subject;
  m->Data.SortSubject = subject;
  m->Data.SentTime = sent;
  m->Data.ReceivedTime = sent;
  // Taken before the move, which leaves m empty.
  TOEMessageRec* raw = m.get();
  list.Add(std::move(m));
  return raw;
}

// Marking the first message is enough for Thread to go by references in these tests; lists left
// unmarked are threaded by subject. Messages have to be added before this is called.
void ByReferences(TMessageList& list) {
  static_cast<TCustomMessageRec*>(list.Get(0))->MessageState |= 1u << kMsgStateThreadByReferences;
}

TOEFolderRec* Folder(TFolderList& list, int32_t id, int32_t parent, const std::string& name,
                     int32_t account = atMail) {
  auto f = std::make_unique<TOEFolderRec>();
  f->Data.FolderId = id;
  f->Data.ParentId = parent;
  f->Data.Name = name;
  f->Data.AccountType = account;
  TOEFolderRec* raw = f.get();
  list.Add(std::move(f));
  return raw;
}

}  // namespace

TEST(DBXHierarchy, BuildHierarchy) {
  TFolderList list;
  auto* child = Folder(list, 5, 2, "Child");  // its parent comes later
  // Names itself as parent through -1 and still ends at the top, while others naming -1 become its
  // subfolders.
  auto* root = Folder(list, -1, -1, "Root", atOutlookExpress);
  auto* parent = Folder(list, 2, -1, "Parent");
  auto* orphan = Folder(list, 9, 77, "Orphan");
  auto* self = Folder(list, 11, 11, "Self");
  auto* a = Folder(list, 20, 21, "A");  // A and B name each other
  auto* b = Folder(list, 21, 20, "B");
  list.BuildHierarchy();
  EXPECT_EQ(child->ParentFolder(), parent);
  EXPECT_EQ(parent->ParentFolder(), root);
  EXPECT_EQ(root->ParentFolder(), nullptr);
  EXPECT_EQ(orphan->ParentFolder(), nullptr);
  EXPECT_EQ(self->ParentFolder(), nullptr);
  EXPECT_EQ(a->ParentFolder(), b);
  // A is placed under B first; placing B under A would then close a loop, so B stays at the top.
  EXPECT_EQ(b->ParentFolder(), nullptr);
  std::vector<std::string> top;
  for (int i = 0; i < list.Count(); ++i) top.push_back(list.Folder(i)->Data.Name);
  // Child, Parent and A have moved below their parents, and the folders that remain keep the order
  // in which they were added.
  EXPECT_EQ(top, (std::vector<std::string>{"Root", "Orphan", "Self", "B"}));
  // FindById searches this level only: Orphan is at index 1, while Child, now two levels down, is
  // not found.
  EXPECT_EQ(list.FindById(9), 1);
  EXPECT_EQ(list.FindById(5), -1);
  EXPECT_EQ(child->GetFolderPath(true), "Root - Parent - Child");

  TMessageList messages;
  EXPECT_EQ(ErrorOf([&] { list.Add(std::make_unique<TOEMessageRec>()); }),
            "Cannot insert TOEMessageRec in TFolderList !");
  EXPECT_EQ(ErrorOf([&] { messages.Add(std::make_unique<TOEFolderRec>()); }),
            "Cannot insert TOEFolderRec in TMessageList !");
}

TEST(DBXHierarchy, VisibleOnlyAndTheSecondTree) {
  // Two trees: the main one with all three folders, the second one with two of them.
  std::string f = MakeHeader(0xC6);
  uint32_t root = AddRecord(f, {Int32(0, -1), Int32(1, -1), Text(2, "Root")});
  uint32_t shown = AddRecord(f, {Int32(0, 1), Int32(1, -1), Text(2, "Shown"), Direct(6, 1)});
  uint32_t hidden = AddRecord(f, {Int32(0, 2), Int32(1, -1), Text(2, "Hidden"), Direct(6, 4)});
  SetRoot(f, AddNode(f, 0, 0, 0, {{root}, {shown}, {hidden}}), kDBXHeaderRootNodeOffset);
  // Both trees list the same three records, so whichever one is read, the hidden folder can only
  // be dropped by its own data: field 6 holds 4 there and 1 in the shown folder.
  SetRoot(f, AddNode(f, 0, 0, 0, {{root}, {shown}, {hidden}}), kDBXHeaderVisibleRootNodeOffset);
  TFolderParser all;
  all.OpenStream(Memory(f));
  EXPECT_EQ(all.Folders().Count(), 1);
  EXPECT_EQ(all.Folders().Folder(0)->SubFolders().Count(), 2);
  TFolderParser visible;
  // Has to be set before opening, since the folders are picked while the store is read. The lists
  // of subfolders take the setting over.
  visible.VisibleOnly = true;
  visible.OpenStream(Memory(f));
  ASSERT_EQ(visible.Folders().Count(), 1);
  const TFolderList& sub = visible.Folders().Folder(0)->SubFolders();
  ASSERT_EQ(sub.Count(), 1);  // the root stays for its -1 numbers; the hidden folder goes
  EXPECT_EQ(sub.Folder(0)->Data.Name, "Shown");
  EXPECT_TRUE(sub.VisibleOnly);
}

TEST(DBXThreading, ByReferencesWithoutRecreation) {
  TMessageList list;
  auto* first = Msg(list, "<first>");
  // Differs in case from the "<b>" that the reply refers to and must still be found.
  auto* b = Msg(list, "<B>");
  // The last reference names the direct parent; the missing "<a>" before it does not matter here.
  auto* reply = Msg(list, "<r1>", "<a> <b>");
  auto* lost = Msg(list, "<r2>", "<x> <y>");
  auto* trailing = Msg(list, "<r3>", "<a> <r1> ");
  Msg(list, "", "");  // no id: never a parent
  // Trailing blanks must not be taken for an empty last reference, which would match the message
  // that has no id.
  auto* toNoId = Msg(list, "<r4>", "<a>  ");
  ByReferences(list);
  list.Thread(false);
  EXPECT_TRUE(list.Threaded());
  EXPECT_EQ(reply->ParentMessage(), b);
  EXPECT_EQ(lost->ParentMessage(), nullptr);
  EXPECT_EQ(trailing->ParentMessage(), reply);
  EXPECT_EQ(toNoId->ParentMessage(), nullptr);
  EXPECT_EQ(first->ParentMessage(), nullptr);
  // Two of the seven messages, reply and trailing, have moved under a parent.
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(CountWithChildren(list), 7);
  EXPECT_EQ(list.RecreatedCount(), 0);
  list.Unthread();
  EXPECT_FALSE(list.Threaded());
  EXPECT_EQ(list.Count(), 7);
  EXPECT_EQ(reply->ParentMessage(), nullptr);
  EXPECT_TRUE(b->Children().empty());
}

TEST(DBXThreading, ByReferencesRecreatesMissingParents) {
  TMessageList list;
  auto* m = Msg(list, "<m>", "<a> <b>", "Re: Topic", Day(3));
  ByReferences(list);
  // References run from the oldest to the nearest, so "<a> <b>" is rebuilt as a above b above m,
  // and each recreated message takes its subject and time from m.
  list.Thread(true);
  ASSERT_EQ(list.Count(), 1);
  auto* ra = list.Message(0);
  ASSERT_TRUE(ra->Data.Recreated);
  EXPECT_EQ(ra->Data.MessageId, "<a>");
  EXPECT_EQ(ra->Data.Subject, "Topic (recreated)");  // the reply prefix goes at the top
  EXPECT_EQ(ra->Data.SentTime, Day(3));
  EXPECT_EQ(ra->Data.BodyOffset, 0);
  EXPECT_EQ(ra->Content(), "");
  ASSERT_EQ(ra->Children().size(), 1u);
  auto* rb = ra->Children()[0];
  EXPECT_EQ(rb->Data.MessageId, "<b>");
  EXPECT_EQ(rb->Data.ReferenceIds, " <a>");
  EXPECT_EQ(rb->Data.Subject, "Re: Topic (recreated)");
  EXPECT_EQ(m->ParentMessage(), rb);
  // Two parents were recreated but the count is 1: only "<a>" is on the list itself, while "<b>"
  // is reached as its child.
  EXPECT_EQ(list.RecreatedCount(), 1);
  EXPECT_EQ(CountWithChildren(list), 3);

  list.Unthread();
  EXPECT_EQ(list.RecreatedCount(), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Message(0), m);
  EXPECT_EQ(m->ParentMessage(), nullptr);

  // Recreated parents removed straight from the threaded shape keep their replies listed.
  list.Thread(true);
  // No Unthread comes first, so m is still two levels down and has to be brought back up before
  // its parents go.
  list.RemoveRecreated();
  EXPECT_EQ(list.RecreatedCount(), 0);
  EXPECT_EQ(CountWithChildren(list), 1);
  bool found = false;
  for (TDBXRecord* r : list) found |= (r == m);
  EXPECT_TRUE(found);
}

// A message whose references are only blanks, name itself or close a cycle stays at the top
// level; the threading goes on past it, with and without recreation, and raises nothing.
TEST(DBXThreading, BadReferencesStayAtTheTopAndTheRestIsThreaded) {
  struct Case {
    const char* What;
    bool Recreate;
  };
  const Case cases[] = {{"without recreation", false}, {"with recreation", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMessageList list;
    auto* blank = Msg(list, "<blank>", "   ");
    auto* self = Msg(list, "<self>", "<self>");
    auto* a = Msg(list, "<a>", "<b>");  // a and b name each other
    auto* b = Msg(list, "<b>", "<a>");
    auto* root = Msg(list, "<root>");
    auto* reply = Msg(list, "<reply>", "<root>");
    auto* deeper = Msg(list, "<deeper>", "<root> <reply>");
    ByReferences(list);
    EXPECT_EQ(ErrorOf([&] { list.Thread(c.Recreate); }), "");
    EXPECT_EQ(blank->ParentMessage(), nullptr);
    EXPECT_EQ(self->ParentMessage(), nullptr);
    EXPECT_TRUE(self->Children().empty());
    EXPECT_EQ(a->ParentMessage(), b);  // the first of the cycle hangs under the second
    EXPECT_EQ(b->ParentMessage(), nullptr);
    EXPECT_EQ(reply->ParentMessage(), root);
    EXPECT_EQ(deeper->ParentMessage(), reply);
    EXPECT_TRUE(list.Threaded());
    EXPECT_EQ(list.RecreatedCount(), 0);
    EXPECT_EQ(list.Count(), 4);  // blank, self, b, root
    EXPECT_EQ(CountWithChildren(list), 7);
    // Ownership is given up while threading runs, as the delegated case further down shows, and
    // must be back afterwards even when references were bad.
    EXPECT_TRUE(list.OwnsRecords);
    // Threading again after unthreading gives the same shape, again without an error.
    list.Unthread();
    EXPECT_EQ(ErrorOf([&] { list.Thread(c.Recreate); }), "");
    EXPECT_EQ(deeper->ParentMessage(), reply);
    EXPECT_EQ(CountWithChildren(list), 7);
  }
  TMessageList list;
  auto* a = Msg(list, "<a>");
  // Setting the parent directly raises an error, whereas Thread passes over a message that refers
  // to itself.
  EXPECT_EQ(ErrorOf([&] { a->SetParentMessage(a); }), "A message cannot be its own parent");
}

TEST(DBXThreading, DestroyingAMessageHandsOnItsReplies) {
  TMessageList list;
  auto* a = Msg(list, "<a>");
  auto* b = Msg(list, "<b>");
  auto* c = Msg(list, "<c>");
  b->SetParentMessage(a);
  c->SetParentMessage(b);
  // Takes b off the list without destroying it, so the delete below is the only one. Its reply
  // then moves up to b's own parent.
  list.Extract(b);
  delete b;
  EXPECT_EQ(c->ParentMessage(), a);
  EXPECT_EQ(a->Children(), (std::vector<TCustomMessageRec*>{c}));
}

TEST(DBXThreading, BySubjectWithinFifteenDays) {
  TMessageList list;
  auto* d20 = Msg(list, "<3>", "", "topic", Day(20));
  auto* d1 = Msg(list, "<1>", "", "topic", Day(1));
  auto* d10 = Msg(list, "<2>", "", "topic", Day(10));
  auto* other = Msg(list, "<4>", "", "Topic", Day(25));  // another case: another discussion
  list.Thread(false);
  // The span is measured from the first message of the discussion: day 10 is 9 days after day 1
  // and joins it. Day 20 is 10 days after day 10 but 19 after day 1, so it stands alone.
  EXPECT_EQ(d10->ParentMessage(), d1);
  EXPECT_EQ(d20->ParentMessage(), nullptr);
  EXPECT_EQ(other->ParentMessage(), nullptr);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Message(0), d20);  // the top level keeps its order

  TMessageList delegated;
  Msg(delegated, "<1>");
  int calls = 0;
  // A handler takes the place of the built-in threading by subject. While it runs the list does
  // not own its records; Thread sets the state and the ownership again afterwards.
  delegated.OnThreadBySubject = [&](TMessageList& sender) {
    EXPECT_EQ(&sender, &delegated);
    EXPECT_FALSE(sender.OwnsRecords);
    ++calls;
  };
  delegated.Thread(false);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(delegated.Threaded());
  EXPECT_TRUE(delegated.OwnsRecords);
}

TEST(DBXSorting, KeysDirectionsAndReplies) {
  TMessageList list;
  auto* upperA = Msg(list, "<1>", "", "A", Day(5));
  auto* lowerB = Msg(list, "<2>", "", "b", Day(4));
  auto* tie1 = Msg(list, "<3>", "", "b", Day(1));
  // The second argument picks the key, here the subject, and the third asks for descending order.
  SortMessages(list, 5, true);
  EXPECT_EQ(list.Message(0), tie1);  // equal keys: sent time ascending even when descending
  EXPECT_EQ(list.Message(1), lowerB);
  EXPECT_EQ(list.Message(2), upperA);
  SortMessages(list, 5, false);
  EXPECT_EQ(list.Message(0), upperA);
  SortMessages(list, 2, true);
  EXPECT_EQ(list.Message(0), upperA);
  upperA->Data.Index = -1;  // compares as unsigned: the largest
  SortMessages(list, 0, false);
  EXPECT_EQ(list.Message(2), upperA);
  upperA->MessageState = 1u << kMsgStateAttachment;
  // Key 22 orders by the attachment bit, so in descending order the one message that has it comes
  // first.
  SortMessages(list, 22, true);
  EXPECT_EQ(list.Message(0), upperA);

  // Replies: newest received first.
  auto* r1 = Msg(list, "<r1>", "", "x", Day(1));
  auto* r2 = Msg(list, "<r2>", "", "x", Day(9));
  // The replies are taken off the list so that they are held only as children of tie1 and are not
  // counted twice.
  list.Extract(r1);
  list.Extract(r2);
  r1->SetParentMessage(tie1);
  r2->SetParentMessage(tie1);
  // The key and direction apply to the top level only; the replies still go by their received
  // time.
  SortMessages(list, 0, false);
  EXPECT_EQ(tie1->Children(), (std::vector<TCustomMessageRec*>{r2, r1}));
  list.SetThreaded(true);  // the replies are this list's: cleared with it
  EXPECT_EQ(CountWithChildren(list), 5);

  // MSN lists are never sorted.
  TMessageList msn;
  // Added as 3, 2, 1, so an ascending sort by index would have put 1 first.
  for (int i = 3; i > 0; --i) {
    auto m = std::make_unique<TMSNMessageRec>();
    m->Data.Index = i;
    msn.Add(std::move(m));
  }
  SortMessages(msn, 0, false);
  EXPECT_EQ(msn.Message(0)->Data.Index, 3);
}

TEST(DBXThreading, LongReplyChainsNeedNoRecursion) {
  // 20000 messages, each replying to the one before.
  TMessageList list;
  const int n = 20000;
  // The first message has no reference and becomes the only top-level one; the rest form one chain
  // 20000 deep, where one nested call per level could use up the stack.
  for (int i = 0; i < n; ++i)
    Msg(list, "<" + std::to_string(i) + ">", i ? "<" + std::to_string(i - 1) + ">" : "", "s",
        Day(1, i));
  ByReferences(list);
  list.Thread(false);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(CountWithChildren(list), n);
  SortMessages(list, 0, false);
  // Unthreading must bring each reply back to the list, however deep it was.
  list.Unthread();
  EXPECT_EQ(list.Count(), n);
  list.Thread(false);  // cleared while threaded
}
