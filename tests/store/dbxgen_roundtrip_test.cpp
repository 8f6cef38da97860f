// Stores written by the store writer (tools/dbxgen) read back with the store reader: every field
// and every message text, the tree shapes, reply threads, the MSN form, folder lists, and the
// reader's errors on damaged stores. The writer is an implementation of the format of its own,
// so these tests check the two against each other and against a real store.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "dbxwriter.h"
#include "store/dbx.h"

namespace corvana {
namespace {

namespace g = corvana::gen;

std::shared_ptr<TDBXStream> Mem(std::string bytes) {
  return std::make_shared<TDBXMemoryStream>(std::move(bytes));
}

uint32_t Le32(const std::string& b, size_t at) {
  return GetLE32(reinterpret_cast<const uint8_t*>(b.data()) + at);
}

// Every record field of `want` against what the reader decoded; `position` is the message's
// place in the store (for the automatic Index).
void ExpectSameMessage(const g::Message& want, TCustomMessageRec& got, size_t position, bool msn) {
  SCOPED_TRACE("message " + std::to_string(position));
  const TMsgData& d = got.Data;
  EXPECT_EQ(d.Index, want.index.value_or(int32_t(position + 1)));
  EXPECT_EQ(d.MessageId, want.messageId.value_or(""));
  EXPECT_EQ(d.Subject, want.subject.value_or(""));
  EXPECT_EQ(d.SenderName, want.senderName.value_or(""));
  EXPECT_EQ(d.ReceiverNames, want.receiverNames.value_or(""));
  EXPECT_EQ(d.ReceivedTime, want.receivedTime.value_or(0));
  EXPECT_EQ(d.Text9, want.text9.value_or(""));
  if (!msn) {
    EXPECT_EQ(d.Flags, want.flags.value_or(0));
    EXPECT_EQ(d.SentTime, want.sentTime.value_or(0));
    EXPECT_EQ(d.Lines, want.lines.value_or(0));
    EXPECT_EQ(d.SortSubject, want.sortSubject.value_or(""));
    EXPECT_EQ(d.Time6, want.time6.value_or(0));
    EXPECT_EQ(d.ReferenceIds, want.referenceIds.value_or(""));
    EXPECT_EQ(d.Text11, want.text11.value_or(""));
    EXPECT_EQ(d.Text12, want.text12.value_or(""));
    EXPECT_EQ(d.SenderAddress, want.senderAddress.value_or(""));
    EXPECT_EQ(d.Priority, want.priority.value_or(0));
    EXPECT_EQ(d.Size, want.size.value_or(int32_t(want.text.size())));
    EXPECT_EQ(d.ReceiverAddresses, want.receiverAddresses.value_or(""));
    EXPECT_EQ(d.Account, want.account.value_or(""));
    EXPECT_EQ(got.FieldPresent(5), want.sortSubject.has_value());
    EXPECT_EQ(got.FieldPresent(8), want.subject.has_value());
    EXPECT_EQ(got.FieldPresent(13), want.senderName.has_value());
    EXPECT_EQ(got.FieldPresent(19), want.receiverNames.has_value());
  } else {
    EXPECT_EQ(d.MSNRead, want.msnRead.value_or(false));
    EXPECT_EQ(got.GetSentDate(), got.GetReceivedDate());
  }
  EXPECT_EQ(d.BodyOffset == 0, want.text.empty());
  EXPECT_EQ(got.Content(), want.text);
}

// Messages that use every field the reader knows, with values that take both entry forms.
std::vector<g::Message> EveryFieldMessages() {
  std::vector<g::Message> v;
  g::Message a;
  a.text = "From: a@example.com\r\nSubject: all fields\r\n\r\nbody\r\n";
  a.index = 7;
  a.flags = 0x01000081;  // above 24 bits: stored in the data area
  a.sentTime = g::FileTimeFromUtc(2004, 1, 1, 12, 0, 0, 600);
  a.lines = 3;
  a.sortSubject = "all fields";
  a.time6 = g::FileTimeFromUtc(2003, 12, 31, 23, 59, 59);
  a.messageId = "<a@example.com>";
  a.subject = "Re: all fields";
  a.text9 = "nine";
  a.referenceIds = "<x@example.com> <y@example.com>";
  a.text11 = "eleven";
  a.text12 = "twelve";
  a.senderName = "Ann \xC9lise";  // Windows-1252 bytes stay bytes
  a.senderAddress = "a@example.com";
  a.priority = 5;
  a.size = 123456;
  a.receivedTime = g::FileTimeFromUtc(2004, 1, 2, 8, 30, 0);
  a.receiverNames = "Bob;Carol";
  a.receiverAddresses = "bob@example.com;carol@example.com";
  a.account = "Example Mail";
  v.push_back(a);

  g::Message b;  // negative and 24-bit edge integers, empty strings that are present
  b.text = std::string(512, 'x');
  b.index = -5;
  b.flags = 0xFFFFFF;
  b.priority = 1;
  b.size = 0x1000000;
  b.subject = "";
  b.receiverAddresses = "";
  v.push_back(b);

  g::Message c;  // one byte more than a block, no fields but the automatic ones
  c.text = std::string(513, 'y');
  v.push_back(c);

  g::Message d;  // no text at all: no block chain
  d.subject = "empty";
  v.push_back(d);

  g::Message e;  // many blocks, and the longest single-byte string the reader takes
  e.text.reserve(300000);
  for (int i = 0; e.text.size() < 300000; ++i) e.text += "line " + std::to_string(i) + "\r\n";
  e.subject = std::string(16383, 's');
  v.push_back(e);
  return v;
}

TEST(DbxgenRoundTrip, EveryFieldAndTextOfOutlookExpressMessages) {
  const auto msgs = EveryFieldMessages();
  for (bool scatter : {false, true}) {
    SCOPED_TRACE(scatter ? "scattered blocks" : "blocks in order");
    g::StoreOptions o;
    o.scatterBlocks = scatter;
    o.seed = 3;
    g::Layout layout;
    const std::string bytes = g::BuildMessageStore(msgs, o, &layout);
    TMessageParser p;
    p.OpenStream(Mem(bytes));
    EXPECT_EQ(p.FileType(), dftMessages);
    EXPECT_EQ(p.ItemCount(), msgs.size());
    ASSERT_EQ(p.Messages().Count(), int(msgs.size()));
    for (size_t i = 0; i < msgs.size(); ++i) {
      TCustomMessageRec& m = *p.Messages().Message(int(i));
      ExpectSameMessage(msgs[i], m, i, false);
      EXPECT_EQ(m.BlockOffsets, layout.blockOffsets[i]);
      EXPECT_EQ(m.AccountKind, atMail);
    }
    // The state bits and the priority level come from the stored values.
    TCustomMessageRec& a = *p.Messages().Message(0);
    EXPECT_TRUE(a.InState(kMsgStateRead));
    EXPECT_EQ(a.PriorityLevel, 0);
    EXPECT_EQ(p.Messages().Message(1)->PriorityLevel, 2);
    EXPECT_EQ(p.Messages().Message(2)->BlockOffsets.size(), 2u);
    EXPECT_EQ(p.Messages().Message(4)->BlockOffsets.size(), (msgs[4].text.size() + 511) / 512);
  }
}

TEST(DbxgenRoundTrip, StoreInformationBlockAndHeaderWords) {
  g::StoreOptions o;
  o.accountType = 1;
  o.specialFolder = 5;
  o.sortColumn = 7;
  o.sortAscending = 0;
  o.inUse = 1;
  o.folderName = "Drafts";
  TMessageParser p;
  p.OpenStream(Mem(g::BuildMessageStore(g::GenerateMessages({}), o)));
  EXPECT_EQ(p.GetAccountType(), atIMAP);
  EXPECT_EQ(p.GetSpecialFolder(), 5);
  EXPECT_EQ(p.GetSortColumn(), 7);
  EXPECT_FALSE(p.GetSortAscending());
  EXPECT_TRUE(p.NowOpen());
  EXPECT_EQ(p.Messages().Message(0)->AccountKind, atIMAP);
}

TEST(DbxgenRoundTrip, StoreFileOnDiskOpensByName) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("dbxgen_roundtrip_" + std::to_string(::getpid()) + ".dbx"))
                               .string();
  g::GenerateOptions go;
  go.count = 40;
  const auto msgs = g::GenerateMessages(go);
  g::WriteFileBytes(path, g::BuildMessageStore(msgs, {}));
  EXPECT_EQ(GetDBXFileType(path), dftMessages);
  TMessageParser p;
  p.Open(path);
  ASSERT_EQ(p.Messages().Count(), 40);
  for (size_t i = 0; i < msgs.size(); ++i)
    ExpectSameMessage(msgs[i], *p.Messages().Message(int(i)), i, false);
  p.Close();
  std::filesystem::remove(path);
}

// Trees of every shape come out in key order: single nodes, deep narrow trees, wide nodes,
// and subtrees holding a multiple of 256 values.
TEST(DbxgenRoundTrip, IndexTreeShapesKeepTheRecordOrder) {
  struct Case {
    uint32_t count;
    int maxEntries;
  } cases[] = {{0, 0},   {1, 0},    {51, 0},    {52, 0},  {2704, 0},
               {300, 1}, {1000, 2}, {600, 255}, {5000, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", entries " + std::to_string(c.maxEntries));
    std::vector<g::Message> msgs(c.count);
    for (uint32_t i = 0; i < c.count; ++i) msgs[i].text = "m" + std::to_string(i);
    g::StoreOptions o;
    o.maxNodeEntries = c.maxEntries;
    g::Layout layout;
    const std::string bytes = g::BuildMessageStore(msgs, o, &layout);
    if (c.count == 0) {
      EXPECT_EQ(Le32(bytes, kDBXHeaderRootNodeOffset), 0u);
    }
    TMessageParser p;
    p.OpenStream(Mem(bytes));
    ASSERT_EQ(p.Messages().Count(), int(c.count));
    for (uint32_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(p.Messages().Message(int(i))->Data.Index, int32_t(i + 1));
      ASSERT_EQ(p.Messages().Message(int(i))->Content(), msgs[i].text);
    }
  }
}

// A sound tree whose subtree holds 256 values: the count word's lowest byte is 0 although the
// child offset is set (513 values, 16 per node: two subtrees of 256 under the top node).
TEST(DbxgenRoundTrip, SubtreeOf256ValuesIsASoundTree) {
  std::vector<g::Message> msgs(513);
  for (size_t i = 0; i < msgs.size(); ++i) msgs[i].text = "m" + std::to_string(i);
  g::StoreOptions o;
  o.maxNodeEntries = 16;
  g::Layout layout;
  const std::string bytes = g::BuildMessageStore(msgs, o, &layout);
  ASSERT_EQ(Le32(bytes, layout.nodeOffsets[0] + 20), 256u);
  TMessageParser p;
  p.OpenStream(Mem(bytes));
  EXPECT_EQ(p.Messages().Count(), 513);
}

// Generated discussions: reference threading gives each reply the parent its References name.
TEST(DbxgenRoundTrip, ReplyChainsThreadByReferences) {
  g::GenerateOptions go;
  go.count = 120;
  go.threadLength = 6;
  go.attachmentEvery = 5;
  go.seed = 11;
  const auto msgs = g::GenerateMessages(go);
  std::map<std::string, std::string> parentOf;  // message id -> parent id ("" for a start)
  for (const auto& m : msgs) {
    const std::string refs = m.referenceIds.value_or("");
    parentOf[*m.messageId] =
        refs.empty() ? ""
                     : refs.substr(refs.rfind(' ') == std::string::npos ? 0 : refs.rfind(' ') + 1);
  }
  TMessageParser p;
  p.OpenStream(Mem(g::BuildMessageStore(msgs, {})));
  TMessageList& list = p.Messages();
  ASSERT_TRUE(list.Message(0)->InState(kMsgStateThreadByReferences));
  EXPECT_TRUE(list.Message(4)->InState(kMsgStateAttachment));
  list.Thread(false);
  EXPECT_EQ(list.Count(), 20);  // one start per discussion of six
  EXPECT_EQ(CountWithChildren(list), 120);
  std::vector<TCustomMessageRec*> stack;
  for (int i = 0; i < list.Count(); ++i) stack.push_back(list.Message(i));
  int seen = 0;
  while (!stack.empty()) {
    TCustomMessageRec* m = stack.back();
    stack.pop_back();
    ++seen;
    const std::string want = parentOf.at(m->Data.MessageId);
    EXPECT_EQ(m->ParentMessage() ? m->ParentMessage()->Data.MessageId : std::string(), want)
        << m->Data.MessageId;
    for (auto* c : m->Children()) stack.push_back(c);
  }
  EXPECT_EQ(seen, 120);

  // Without the discussion starts, threading with recreation makes one parent per discussion.
  std::vector<g::Message> replies;
  for (size_t i = 0; i < msgs.size(); ++i)
    if (i % 6) replies.push_back(msgs[i]);
  TMessageParser q;
  q.OpenStream(Mem(g::BuildMessageStore(replies, {})));
  q.Messages().Thread(true);
  EXPECT_EQ(q.Messages().Count(), 20);
  EXPECT_EQ(q.Messages().RecreatedCount(), 20);
  EXPECT_EQ(CountWithChildren(q.Messages()), 120);
  for (int i = 0; i < q.Messages().Count(); ++i) {
    const TCustomMessageRec* r = q.Messages().Message(i);
    EXPECT_TRUE(r->Data.Recreated);
    EXPECT_EQ(r->Data.Subject, "Test message " + std::to_string(i + 1) + " (recreated)");
  }
  q.Messages().Unthread();
  EXPECT_EQ(q.Messages().Count(), 100);
  EXPECT_EQ(q.Messages().RecreatedCount(), 0);
}

TEST(DbxgenRoundTrip, MSNMessageStore) {
  std::vector<g::Message> msgs;
  for (int i = 0; i < 200; ++i) {
    g::Message m;
    m.text = "Subject: msn " + std::to_string(i) + "\r\n\r\n" + std::string(size_t(i) * 37, 'q');
    m.messageId = "<msn" + std::to_string(i) + "@example.com>";
    m.subject =
        "Gr\xFC\xDF"
        "e \x80 " +
        std::to_string(i);  // Windows-1252 text through UTF-16
    m.senderName = "Sender " + std::to_string(i);
    m.receiverNames = "R1;R2";
    m.receivedTime = g::FileTimeFromUtc(2005, 3, 1 + i % 28, 10, 20, 30);
    m.msnRead = i % 2 == 0;
    if (i % 3 == 0) m.text9 = "nine";
    // Fields the MSN form does not have are not written.
    m.sentTime = g::FileTimeFromUtc(1999, 1, 1);
    msgs.push_back(m);
  }
  g::StoreOptions o;
  o.form = g::StoreForm::MSNMessages;
  const std::string bytes = g::BuildMessageStore(msgs, o);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[kDBXHeaderMSNKindByteOffset], 1);
  TMessageParser p;
  p.OpenStream(Mem(bytes));
  EXPECT_EQ(p.FileType(), dftMSNMessages);
  ASSERT_EQ(p.Messages().Count(), 200);
  for (size_t i = 0; i < msgs.size(); ++i) {
    TCustomMessageRec& m = *p.Messages().Message(int(i));
    EXPECT_STREQ(m.ClassName(), "TMSNMessageRec");
    EXPECT_EQ(m.AccountKind, atMSN);
    EXPECT_EQ(m.MessageState, 0u);  // the MSN form has no flags: the state stays empty
    EXPECT_EQ(m.Data.SentTime, 0u);
    ExpectSameMessage(msgs[i], m, i, true);
  }
}

// MSN index trees are chains of nodes (only the node-level child leads down): a big store is a
// long chain (12001 values, 38 per node: 316 nodes deep), which a sound reader still reads whole.
// (An odd count keeps every child count's lowest byte non-zero.)
TEST(DbxgenRoundTrip, LongMSNChainReadsWhole) {
  std::vector<g::Message> msgs(12001);
  for (size_t i = 0; i < msgs.size(); ++i) msgs[i].text = "m" + std::to_string(i);
  g::StoreOptions o;
  o.form = g::StoreForm::MSNMessages;
  TMessageParser p;
  p.OpenStream(Mem(g::BuildMessageStore(msgs, o)));
  ASSERT_EQ(p.Messages().Count(), 12001);
  EXPECT_EQ(p.Messages().Message(12000)->Content(), "m12000");
}

std::vector<g::Folder> IdentityFolders() {
  auto folder = [](std::optional<int32_t> id, std::optional<int32_t> parent, const char* name,
                   uint32_t flags, int special, int account) {
    g::Folder f;
    f.id = id;
    f.parentId = parent;
    f.name = name;
    f.flags = flags;
    if (special) f.specialFolder = special;
    f.accountType = account;
    return f;
  };
  std::vector<g::Folder> v;
  v.push_back(folder(std::nullopt, -1, "Outlook Express", 0x800010, 0, 4));
  v.push_back(folder(1, std::nullopt, "Local Folders", 0x900019, 0, 3));
  v.back().text5 = "LocalStore";
  v.push_back(folder(4, 1, "Inbox", 1, 1, 3));
  v.back().fileName = "Inbox.dbx";
  v.back().messageCount = 12;
  v.back().unreadCount = 3;
  v.push_back(folder(5, 1, "Outbox", 1, 2, 3));
  v.back().fileName = "Outbox.dbx";
  v.push_back(folder(10, 4, "Sub of Inbox", 0, 0, 3));  // not visible
  v.back().value4 = -2;
  v.back().value14 = 14;
  v.back().value15 = 15;
  v.back().value24 = 0x7FFFFFFF;
  v.push_back(folder(9, std::nullopt, "Hotmail", 0x10040029, 0, 2));
  v.back().text5 = "00000001";
  v.push_back(folder(11, 10, "Below hidden", 1, 0, 3));
  return v;
}

TEST(DbxgenRoundTrip, FolderListHierarchyAndVisibleTree) {
  const auto folders = IdentityFolders();
  g::StoreOptions o;
  o.form = g::StoreForm::OEFolders;
  const std::string bytes = g::BuildFolderList(folders, o);
  EXPECT_EQ(GetDBXFileType(*Mem(bytes)), dftFolders);

  TFolderParser all;
  all.OpenStream(Mem(bytes));
  // Top level: the root alone (folders without a parent number hang under its id -1); Local
  // Folders holds Inbox and Outbox.
  ASSERT_EQ(all.Folders().Count(), 1);
  std::map<std::string, const TCustomFolderRec*> byName;
  std::vector<const TCustomFolderRec*> stack;
  for (int i = 0; i < all.Folders().Count(); ++i) stack.push_back(all.Folders().Folder(i));
  while (!stack.empty()) {
    const TCustomFolderRec* f = stack.back();
    stack.pop_back();
    byName[f->Data.Name] = f;
    for (int i = 0; i < f->SubFolders().Count(); ++i) stack.push_back(f->SubFolders().Folder(i));
  }
  ASSERT_EQ(byName.size(), folders.size());
  for (const auto& want : folders) {
    const TCustomFolderRec* f = byName.at(*want.name);
    SCOPED_TRACE(*want.name);
    EXPECT_EQ(f->Data.FolderId, want.id.value_or(-1));
    EXPECT_EQ(f->Data.ParentId, want.parentId.value_or(-1));
    EXPECT_EQ(f->Data.FileName, want.fileName.value_or(""));
    EXPECT_EQ(f->Data.Text5, want.text5.value_or(""));
    EXPECT_EQ(f->Data.Flags, want.flags.value_or(0));
    EXPECT_EQ(f->Data.MessageCount, want.messageCount.value_or(0));
    EXPECT_EQ(f->Data.UnreadCount, want.unreadCount.value_or(0));
    EXPECT_EQ(f->Data.SpecialFolder, want.specialFolder.value_or(0));
    EXPECT_EQ(f->Data.AccountType, want.accountType.value_or(0));
    EXPECT_EQ(f->Data.Value4, want.value4.value_or(0));
    EXPECT_EQ(f->Data.Value14, want.value14.value_or(0));
    EXPECT_EQ(f->Data.Value15, want.value15.value_or(0));
    EXPECT_EQ(f->Data.Value24, want.value24.value_or(0));
    const std::string parent = f->ParentFolder() ? f->ParentFolder()->Data.Name : "";
    const std::map<std::string, std::string> parents = {{"Local Folders", "Outlook Express"},
                                                        {"Hotmail", "Outlook Express"},
                                                        {"Inbox", "Local Folders"},
                                                        {"Outbox", "Local Folders"},
                                                        {"Sub of Inbox", "Inbox"},
                                                        {"Below hidden", "Sub of Inbox"}};
    EXPECT_EQ(parent, parents.count(*want.name) ? parents.at(*want.name) : "");
  }
  EXPECT_EQ(byName.at("Inbox")->GetFolderPath(true), "Outlook Express - Local Folders - Inbox");

  // The visible tree leaves out the hidden folder (its child then stays at the top level) and
  // the root, whose flags lack the visible bit.
  TFolderParser visible;
  visible.VisibleOnly = true;
  visible.OpenStream(Mem(bytes));
  int count = 0;
  stack.clear();
  for (int i = 0; i < visible.Folders().Count(); ++i) stack.push_back(visible.Folders().Folder(i));
  while (!stack.empty()) {
    const TCustomFolderRec* f = stack.back();
    stack.pop_back();
    ++count;
    EXPECT_NE(f->Data.Name, "Sub of Inbox");
    for (int i = 0; i < f->SubFolders().Count(); ++i) stack.push_back(f->SubFolders().Folder(i));
  }
  EXPECT_EQ(visible.Folders().Count(), 3);  // Local Folders, Hotmail, Below hidden
  EXPECT_EQ(count, 5);
}

// Big folder lists: all three trees span many nodes.
TEST(DbxgenRoundTrip, ManyFoldersInDeepTrees) {
  std::vector<g::Folder> folders(300);
  for (int i = 0; i < 300; ++i) {
    folders[size_t(i)].id = i + 1;
    folders[size_t(i)].parentId = i < 10 ? 0 : 1 + i % 10;  // ten top folders, the rest below them
    folders[size_t(i)].name = "F" + std::to_string(1000 - i);
    folders[size_t(i)].flags = i % 3 ? 1u : 0u;
  }
  g::StoreOptions o;
  o.form = g::StoreForm::OEFolders;
  o.maxNodeEntries = 4;
  const std::string bytes = g::BuildFolderList(folders, o);
  for (bool visibleOnly : {false, true}) {
    SCOPED_TRACE(visibleOnly ? "visible" : "all");
    TFolderParser p;
    p.VisibleOnly = visibleOnly;
    p.OpenStream(Mem(bytes));
    int total = 0;
    std::vector<const TCustomFolderRec*> stack;
    for (int i = 0; i < p.Folders().Count(); ++i) stack.push_back(p.Folders().Folder(i));
    while (!stack.empty()) {
      const TCustomFolderRec* f = stack.back();
      stack.pop_back();
      ++total;
      if (!visibleOnly) {
        EXPECT_EQ(f->ParentFolder() ? f->ParentFolder()->Data.FolderId : 0, f->Data.ParentId);
      }
      for (int i = 0; i < f->SubFolders().Count(); ++i) stack.push_back(f->SubFolders().Folder(i));
    }
    EXPECT_EQ(total, visibleOnly ? 200 : 300);
    if (!visibleOnly) {
      EXPECT_EQ(p.Folders().Count(), 10);
    }
  }
}

TEST(DbxgenRoundTrip, MSNFolderList) {
  std::vector<g::Folder> folders(3);
  const char* names[] = {"Inbox", "Sent \xC4nderungen", "Archive"};
  for (int i = 0; i < 3; ++i) {
    folders[size_t(i)].id = i + 1;
    folders[size_t(i)].parentId = 1;  // the MSN form has no parent number: not written
    folders[size_t(i)].name = names[i];
    folders[size_t(i)].msnText2 = "text" + std::to_string(i);
    folders[size_t(i)].fileName = std::string(names[i]) + ".dbx";
  }
  g::StoreOptions o;
  o.form = g::StoreForm::MSNFolders;
  TFolderParser p;
  p.OpenStream(Mem(g::BuildFolderList(folders, o)));
  EXPECT_EQ(p.FileType(), dftMSNFolders);
  ASSERT_EQ(p.Folders().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const TCustomFolderRec& f = *p.Folders().Folder(i);
    EXPECT_STREQ(f.ClassName(), "TMSNFolderRec");
    EXPECT_EQ(f.Data.FolderId, i + 1);
    EXPECT_EQ(f.Data.ParentId, -1);
    EXPECT_EQ(f.Data.Name, names[i]);
    EXPECT_EQ(f.Data.MSNText2, "text" + std::to_string(i));
    EXPECT_EQ(f.Data.FileName, std::string(names[i]) + ".dbx");
    EXPECT_EQ(f.FolderState, 1u);
  }
}

// Odd records through the extra raw fields: unknown ids, direct booleans, duplicate ids, a
// direct string, more entries than the reader holds.
TEST(DbxgenRoundTrip, OddFieldEntries) {
  g::Message m;
  m.text = "x";
  m.subject = "first";
  m.extraFields.push_back({100, true, 5, {}, {}});                         // beyond the field table
  m.extraFields.push_back({8, false, 0, std::string("second\0", 7), {}});  // id 8 again: later wins
  g::StoreOptions o;
  TMessageParser p;
  p.OpenStream(Mem(g::BuildMessageStore({m}, o)));
  EXPECT_EQ(p.Messages().Message(0)->Data.Subject, "second");

  g::Message s;
  s.extraFields.push_back({8, true, 1, {}, {}});
  TMessageParser q;
  q.OpenStream(Mem(g::BuildMessageStore({s}, o)));
  EXPECT_EQ(q.Messages().Count(), 0);  // a direct string is refused: the record is left out
  ASSERT_EQ(q.ReadErrors().size(), 1u);
  EXPECT_EQ(q.ReadErrors()[0].Message, "Strings should not be direct !");

  g::Message many;
  many.text = "many";
  for (int i = 0; i < 40; ++i)
    many.extraFields.push_back({uint8_t(i < 33 ? 100 : 8), false, 0, std::string("late\0", 5), {}});
  TMessageParser r;
  r.OpenStream(Mem(g::BuildMessageStore({many}, o)));
  // Entries past the 33 the reader holds are not read; the automatic Index and Size come first.
  EXPECT_EQ(r.Messages().Message(0)->Data.Subject, "");
  EXPECT_EQ(r.Messages().Message(0)->Data.Index, 1);

  g::Message msnBool;
  msnBool.extraFields.push_back({6, true, 0x000100, {}, {}});  // direct boolean with a middle byte
  o.form = g::StoreForm::MSNMessages;
  TMessageParser t;
  t.OpenStream(Mem(g::BuildMessageStore({msnBool}, o)));
  EXPECT_TRUE(t.Messages().Message(0)->Data.MSNRead);
}

// Damaged stores give the reader's errors, never a crash or a hang.
TEST(DbxgenRoundTrip, DamagedStoresGiveTheReaderErrors) {
  g::GenerateOptions go;
  go.count = 400;  // a tree of three levels
  go.minSize = 1200;
  go.maxSize = 3000;
  const auto msgs = g::GenerateMessages(go);
  g::Layout layout;
  const std::string good = g::BuildMessageStore(msgs, {}, &layout);
  ASSERT_GE(layout.nodeOffsets.size(), 3u);
  ASSERT_GE(layout.blockOffsets[0].size(), 3u);
  const std::string badBegin = "Message has an invalid begin address !";
  const uint32_t pastEnd = static_cast<uint32_t>(good.size()) + 0x1000;
  // A damaged record or node below the top is left out (with the records below it) and noted
  // with its offset; the other messages are read. A damaged header or top node refuses the store.
  struct Case {
    const char* damage;
    const char* openError;            // nullptr: opens
    const char* contentError;         // error of message 0's content, when it opens
    const char* readError = nullptr;  // the one error noted while reading, if any
    uint32_t errorAt = 0;             // and its offset
    int lost = 0;  // messages left out: -1 some (a subtree), else exactly this many
  } cases[] = {
      {"loop-chain:0", nullptr, badBegin.c_str()},
      {"break-block:0:1", nullptr, badBegin.c_str()},
      {"block-size:0:1:500", nullptr, "Message has an invalid block size !"},
      {"block-used:0:2:513", nullptr, "Message has an invalid part length !"},
      {"block-used:0:0:512", nullptr, nullptr},
      {"loop-tree", nullptr, nullptr, "Invalid parent offset", layout.nodeOffsets[0], 0},
      {"loop-tree-parent", "Invalid parent offset", nullptr},
      {"break-record:3", nullptr, nullptr, "Invalid header offset !", layout.recordOffsets[3], 1},
      {"break-node:0", "Invalid DBX TOC Header !\r\nOffset error.", nullptr},
      {"break-node:2", nullptr, nullptr, "Invalid DBX TOC Header !\r\nOffset error.",
       layout.nodeOffsets[2], -1},
      {"node-parent:1:0x2AD4", nullptr, nullptr, "Invalid parent offset", layout.nodeOffsets[1],
       -1},
      {"main-entry", "Invalid MainEntry !", nullptr},
      {"record-out-of-range:5", nullptr, nullptr,
       "Record could not be read from stream.\nOffset is probably out of range!", pastEnd, 1},
      {"root-out-of-range", "Incorrect offset !", nullptr},
      {"root-at-leaf", nullptr, nullptr},
      {"poke:4:0x99",
       "Invalid file type in DBX header ! The store is damaged. Recovery can read its messages: "
       "use Tools \u2192 Recover Messages, or -recover FILE",
       nullptr},
  };
  std::unordered_map<uint32_t, size_t> byOffset;
  for (size_t i = 0; i < layout.recordOffsets.size(); ++i) byOffset[layout.recordOffsets[i]] = i;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    std::string bytes = good;
    g::ApplyDamage(bytes, layout, g::ParseDamage(c.damage));
    TMessageParser p;
    try {
      p.OpenStream(Mem(bytes));
      if (c.openError) {
        FAIL() << "opened";
      }
    } catch (const Exception& e) {
      EXPECT_EQ(c.openError ? c.openError : "(no error)", std::string(e.what()));
      continue;
    }
    if (c.readError) {
      ASSERT_EQ(p.ReadErrors().size(), 1u);
      EXPECT_EQ(p.ReadErrors()[0].Message, c.readError);
      EXPECT_EQ(p.ReadErrors()[0].Offset, c.errorAt);
    } else {
      EXPECT_TRUE(p.ReadErrors().empty());
    }
    if (c.lost >= 0) {
      EXPECT_EQ(p.Messages().Count(), 400 - c.lost);
    } else {
      EXPECT_GT(p.Messages().Count(), 0);
      EXPECT_LT(p.Messages().Count(), 400);
    }
    // What was read are the store's own messages, each once, with their texts.
    std::set<size_t> seen;
    for (TDBXRecord* r : p.Messages()) {
      auto* m = static_cast<TCustomMessageRec*>(r);
      auto it = byOffset.find(m->Offset());
      ASSERT_NE(it, byOffset.end());
      EXPECT_TRUE(seen.insert(it->second).second);
      if (it->second != 0) {
        EXPECT_EQ(m->Content(), msgs[it->second].text);
      }
    }
    if (c.readError) continue;
    TCustomMessageRec& m = *p.Messages().Message(0);
    try {
      const std::string text = m.Content();
      if (c.contentError) {
        FAIL() << "content read";
      }
      EXPECT_EQ(text, msgs[0].text);
    } catch (const Exception& e) {
      EXPECT_EQ(c.contentError ? c.contentError : "(no error)", std::string(e.what()));
    }
    if (std::string(c.damage).rfind("block-size", 0) == 0) {
      EXPECT_EQ(m.BlockOffsets, std::vector<uint32_t>{layout.blockOffsets[0][0]});
    }
  }
  // Truncated files: wherever the cut falls, an error or fewer records, never a crash.
  for (uint32_t cut : {0u, 4u, 0x100u, kDBXHeaderSize, layout.recordOffsets[10] + 20,
                       layout.blockOffsets[200][0] + 8, layout.nodeOffsets[0] + 10,
                       layout.nodeOffsets[0] + 40, layout.nodeOffsets.back() + 30}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::string bytes = good;
    g::ApplyDamage(bytes, layout, g::ParseDamage("truncate:" + std::to_string(cut)));
    TMessageParser p;
    try {
      p.OpenStream(Mem(bytes));
    } catch (const Exception&) {
      continue;
    }
    EXPECT_LT(p.Messages().Count(), 400);
    EXPECT_FALSE(p.ReadErrors().empty());
  }
}

// ---- The writer's layout beside a real store ------------------------------------------------

std::string RealStore(const char* name) {
  return g::ReadFileBytes(std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/" + name);
}

// The real Inbox.dbx holds one message. Rewritten by the writer from what the reader decoded,
// the store has the same header fields, information block, filter chunk, record entries and
// data area, node shape and block chain.
TEST(DbxgenRoundTrip, OneMessageStoreMirrorsTheRealInbox) {
  const std::string real = RealStore("Inbox.dbx");
  TMessageParser rp;
  rp.OpenStream(Mem(real));
  ASSERT_EQ(rp.Messages().Count(), 1);
  TCustomMessageRec& rm = *rp.Messages().Message(0);
  const TMsgData& d = rm.Data;

  g::Message m;
  m.text = rm.Content();
  auto has = [&](int id) { return rm.FieldPresent(id); };
  if (has(0)) m.index = d.Index;
  if (has(1)) m.flags = d.Flags;
  if (has(2)) m.sentTime = d.SentTime;
  if (has(3)) m.lines = d.Lines;
  if (has(5)) m.sortSubject = d.SortSubject;
  if (has(6)) m.time6 = d.Time6;
  if (has(7)) m.messageId = d.MessageId;
  if (has(8)) m.subject = d.Subject;
  if (has(13)) m.senderName = d.SenderName;
  if (has(14)) m.senderAddress = d.SenderAddress;
  if (has(16)) m.priority = d.Priority;
  if (has(17)) m.size = d.Size;
  if (has(18)) m.receivedTime = d.ReceivedTime;
  if (has(19)) m.receiverNames = d.ReceiverNames;
  if (has(20)) m.receiverAddresses = d.ReceiverAddresses;
  // Id 28 has no meaning for the program; its 4 bytes are copied as they are.
  const uint32_t rrec = rm.Offset();
  const int n = uint8_t(real[rrec + 10]);
  const uint32_t rdata = rrec + 12 + 4 * uint32_t(n);
  ASSERT_EQ(uint8_t(real[rrec + 12 + 4 * (n - 1)]), 28);
  const uint32_t at28 = Le32(real, rrec + 12 + 4 * uint32_t(n - 1)) >> 8;
  m.extraFields.push_back({28, false, 0, real.substr(rdata + at28, 4), {}});

  g::StoreOptions o;
  o.accountName = "LocalStore";
  o.folderName = "Inbox";
  o.specialFolder = 1;
  o.sortColumn = 3;
  o.sortAscending = 1;
  g::Layout layout;
  const std::string mine = g::BuildMessageStore({m}, o, &layout);

  // Header: signature and identifiers, information block size and where the chunks begin,
  // item count, the marks near the MSN kind byte; the whole information block; the filter chunk.
  EXPECT_EQ(mine.substr(0, 0x20), real.substr(0, 0x20));
  EXPECT_EQ(Le32(mine, 0x24), Le32(real, 0x24));
  EXPECT_EQ(Le32(mine, kDBXHeaderItemCountOffset), Le32(real, kDBXHeaderItemCountOffset));
  EXPECT_EQ(mine.substr(0x22B0, kDBXHeaderSize - 0x22B0),
            real.substr(0x22B0, kDBXHeaderSize - 0x22B0));
  EXPECT_EQ(mine.substr(kDBXInfoBlockOffset, 0x618), real.substr(kDBXInfoBlockOffset, 0x618));
  EXPECT_EQ(mine.substr(0x2AD4, 0x50), real.substr(0x2AD4, 0x50));
  EXPECT_EQ((mine.size() - 0x2AD4) % 0x10000, 0u);

  // Record: the same entries (id and form; values equal but for the body offset) and the same
  // data area byte for byte.
  const uint32_t mrec = layout.recordOffsets[0];
  ASSERT_EQ(uint8_t(mine[mrec + 10]), n);
  for (int i = 0; i < n; ++i) {
    const uint32_t re = Le32(real, rrec + 12 + 4 * uint32_t(i)),
                   me = Le32(mine, mrec + 12 + 4 * uint32_t(i));
    EXPECT_EQ(me & 0xFF, re & 0xFF) << "entry " << i;
    if ((re & 0x7F) != 4) {
      EXPECT_EQ(me, re) << "entry " << i;
    }
  }
  const uint32_t dataLen = at28 + 4;
  EXPECT_EQ(mine.substr(mrec + 12 + 4 * uint32_t(n), dataLen), real.substr(rdata, dataLen));

  // Tree: one top node with one entry, no child, no parent.
  const uint32_t rnode = Le32(real, kDBXHeaderRootNodeOffset), mnode = layout.rootOffset;
  for (uint32_t off : {4u, 8u, 12u, 20u})
    EXPECT_EQ(Le32(mine, mnode + off), Le32(real, rnode + off));
  EXPECT_EQ(mine[mnode + 17], real[rnode + 17]);
  EXPECT_EQ(Le32(mine, mnode + 28), Le32(real, rnode + 28));  // entry child
  EXPECT_EQ(Le32(mine, mnode + 32), Le32(real, rnode + 32));  // entry count

  // Blocks: the same number, sizes and bytes used.
  TMessageParser mp;
  mp.OpenStream(Mem(mine));
  TCustomMessageRec& mm = *mp.Messages().Message(0);
  EXPECT_EQ(mm.Content(), m.text);
  ASSERT_EQ(mm.BlockOffsets.size(), rm.BlockOffsets.size());
  for (size_t i = 0; i < mm.BlockOffsets.size(); ++i) {
    EXPECT_EQ(Le32(mine, mm.BlockOffsets[i] + 4), Le32(real, rm.BlockOffsets[i] + 4));
    EXPECT_EQ(Le32(mine, mm.BlockOffsets[i] + 8), Le32(real, rm.BlockOffsets[i] + 8));
  }
}

TEST(DbxgenRoundTrip, FolderListMirrorsTheRealFolders) {
  const std::string real = RealStore("Folders.dbx");
  // The real folder list's folders, as the reader decodes them, written again.
  TFolderParser rp;
  rp.OpenStream(Mem(real));
  std::vector<const TCustomFolderRec*> flat;
  std::vector<const TCustomFolderRec*> stack;
  for (int i = 0; i < rp.Folders().Count(); ++i) stack.push_back(rp.Folders().Folder(i));
  while (!stack.empty()) {
    const TCustomFolderRec* f = stack.back();
    stack.pop_back();
    flat.push_back(f);
    for (int i = 0; i < f->SubFolders().Count(); ++i) stack.push_back(f->SubFolders().Folder(i));
  }
  ASSERT_EQ(flat.size(), 8u);
  std::vector<g::Folder> folders;
  for (const TCustomFolderRec* f : flat) {
    g::Folder w;
    const TFolderData& d = f->Data;
    if (f->FieldPresent(0)) w.id = d.FolderId;
    if (f->FieldPresent(1)) w.parentId = d.ParentId;
    if (f->FieldPresent(2)) w.name = d.Name;
    if (f->FieldPresent(3)) w.fileName = d.FileName;
    if (f->FieldPresent(5)) w.text5 = d.Text5;
    if (f->FieldPresent(6)) w.flags = d.Flags;
    if (f->FieldPresent(7)) w.messageCount = d.MessageCount;
    if (f->FieldPresent(9)) w.specialFolder = d.SpecialFolder;
    if (f->FieldPresent(10)) w.accountType = d.AccountType;
    folders.push_back(w);
  }
  g::StoreOptions o;
  o.form = g::StoreForm::OEFolders;
  g::Layout layout;
  const std::string mine = g::BuildFolderList(folders, o, &layout);
  EXPECT_EQ(mine.substr(0, 0x20), real.substr(0, 0x20));
  EXPECT_EQ(Le32(mine, 0x24), Le32(real, 0x24));
  EXPECT_EQ(Le32(mine, kDBXHeaderItemCountOffset), Le32(real, kDBXHeaderItemCountOffset));
  EXPECT_EQ(Le32(mine, 0xC8), Le32(real, 0xC8));
  EXPECT_EQ(Le32(mine, 0xCC), Le32(real, 0xCC));
  EXPECT_EQ(mine.substr(0x25C4, 0x2C), real.substr(0x25C4, 0x2C));  // the filter chunk
  // Each record's entries and data area equal the real one's (integers that fit 24 bits are
  // direct in the writer; Outlook Express sometimes keeps them in the data area, so compare
  // through the reader).
  TFolderParser mp;
  mp.OpenStream(Mem(mine));
  EXPECT_EQ(mp.Folders().Count(), rp.Folders().Count());
  TFolderParser vis;
  vis.VisibleOnly = true;
  vis.OpenStream(Mem(mine));
  TFolderParser rvis;
  rvis.VisibleOnly = true;
  rvis.OpenStream(Mem(real));
  EXPECT_EQ(vis.Folders().Count(), rvis.Folders().Count());
  // The second and visible trees list the same folders in the same order as the real ones.
  auto names = [](const std::string& file, uint32_t root) {
    std::vector<std::string> out;
    const int count = uint8_t(file[root + 17]);
    for (int i = 0; i < count; ++i) {
      const uint32_t rec = Le32(file, root + 24 + 12 * uint32_t(i));
      const int n = uint8_t(file[rec + 10]);
      for (int k = 0; k < n; ++k) {
        const uint32_t e = Le32(file, rec + 12 + 4 * uint32_t(k));
        if ((e & 0xFF) == 2) out.push_back(file.c_str() + rec + 12 + 4 * n + (e >> 8));
      }
    }
    return out;
  };
  EXPECT_EQ(names(mine, Le32(mine, 0xE8)), names(real, Le32(real, 0xE8)));
  EXPECT_EQ(names(mine, Le32(mine, kDBXHeaderVisibleRootNodeOffset)),
            names(real, Le32(real, kDBXHeaderVisibleRootNodeOffset)));
}

// Same description, same seed: the same bytes; another seed: other bytes.
TEST(DbxgenRoundTrip, OutputIsDeterministic) {
  g::GenerateOptions go;
  go.count = 50;
  go.threadLength = 3;
  go.attachmentEvery = 4;
  g::StoreOptions o;
  o.scatterBlocks = true;
  o.seed = 9;
  const std::string a = g::BuildMessageStore(g::GenerateMessages(go), o);
  EXPECT_EQ(a, g::BuildMessageStore(g::GenerateMessages(go), o));
  go.seed = 2;
  EXPECT_NE(a, g::BuildMessageStore(g::GenerateMessages(go), o));
}

// Messages made from mail text take their record fields from the header.
TEST(DbxgenRoundTrip, MessageFromMailText) {
  const std::string raw =
      "From: \"Ann Example\" <ann@example.com>\r\n"
      "To: Bob <bob@example.com>, carol@example.com\r\n"
      "Subject: Re: Fw: plans\r\n"
      "Date: Mon, 5 Jan 2004 13:00:00 +0100\r\n"
      "Message-ID: <m1@example.com>\r\n"
      "References: <r1@example.com>\r\n <r2@example.com>\r\n"
      "X-Priority: 1\r\n"
      "\r\n"
      "Body\r\n";
  const g::Message m = g::MessageFromRaw(raw);
  EXPECT_EQ(m.text, raw);
  EXPECT_EQ(m.subject, "Re: Fw: plans");
  EXPECT_EQ(m.sortSubject, "plans");
  EXPECT_EQ(m.senderName, "Ann Example");
  EXPECT_EQ(m.senderAddress, "ann@example.com");
  EXPECT_EQ(m.receiverNames, "Bob;carol@example.com");
  EXPECT_EQ(m.receiverAddresses, "bob@example.com;carol@example.com");
  EXPECT_EQ(m.sentTime, g::FileTimeFromUtc(2004, 1, 5, 12, 0, 0));
  EXPECT_EQ(m.messageId, "<m1@example.com>");
  EXPECT_EQ(m.referenceIds, "<r1@example.com> <r2@example.com>");
  EXPECT_EQ(m.priority, 1);
}

}  // namespace
}  // namespace corvana
