// Opening real stores written by the mail client, and damaged copies of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "dbx_test_util.h"
#include "store/dbx.h"

using namespace corvana;
using namespace dbxtest;

namespace {

// Walks depth first, listing each folder before its subfolders and indenting two spaces per level,
// so comparing the flat result checks order and nesting at once: a folder at depth 2 comes out
// with four leading blanks.
std::vector<std::string> Hierarchy(const TFolderList& list, int depth = 0) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) {
    const TCustomFolderRec* f = list.Folder(i);
    out.push_back(std::string(2 * depth, ' ') + f->Data.Name);
    for (auto& s : Hierarchy(f->SubFolders(), depth + 1)) out.push_back(s);
  }
  return out;
}

// Keyed by name, so two folders of the same name would collapse into one entry and show up as a
// smaller map. The pointers are borrowed from the parser's list and are of no use once that list
// is cleared.
void CollectFolders(const TFolderList& list, std::map<std::string, const TCustomFolderRec*>& out) {
  for (int i = 0; i < list.Count(); ++i) {
    out[list.Folder(i)->Data.Name] = list.Folder(i);
    CollectFolders(list.Folder(i)->SubFolders(), out);
  }
}

// Bytes of text in the chain at start, counted straight from the file.
uint32_t ChainBytes(const std::string& f, uint32_t start) {
  uint32_t total = 0;
  // A next offset of zero ends the chain; the guard ends the walk after 100000 blocks should the
  // offsets ever form a loop.
  for (int guard = 0; start && guard < 100000; ++guard) {
    // In a block's header the length of its text is at +8 and the offset of the next block at +12.
    total += Get32(f, start + 8);
    start = Get32(f, start + 12);
  }
  return total;
}

}  // namespace

TEST(DBXFixtures, FolderListGivesEightFoldersInTheirHierarchy) {
  EXPECT_EQ(GetDBXFileType(FixturePath("Folders.dbx")), dftFolders);
  TFolderParser parser;
  parser.Open(FixturePath("Folders.dbx"));
  EXPECT_EQ(parser.FileType(), dftFolders);
  std::map<std::string, const TCustomFolderRec*> all;
  CollectFolders(parser.Folders(), all);
  ASSERT_EQ(all.size(), 8u);
  struct Expect {
    const char* Name;
    int32_t Id, Parent;
    const char* File;
    int Special;
  };
  const Expect table[] = {
      {"Outlook Express", -1, -1, "", 0},
      {"Local Folders", 1, -1, "", 0},
      {"Inbox", 4, 1, "Inbox.dbx", 1},
      {"Outbox", 5, 1, "Outbox.dbx", 2},
      {"Sent Items", 6, 1, "", 3},
      {"Deleted Items", 7, 1, "", 4},
      {"Drafts", 8, 1, "", 5},
      {"Hotmail", 9, -1, "", 0},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.Name);
    ASSERT_TRUE(all.count(e.Name));
    const TCustomFolderRec* f = all[e.Name];
    EXPECT_EQ(f->Data.FolderId, e.Id);
    EXPECT_EQ(f->Data.ParentId, e.Parent);
    EXPECT_EQ(f->Data.FileName, e.File);
    EXPECT_EQ(f->GetSpecialFolderKind(), e.Special);
    EXPECT_TRUE(f->FieldPresent(2));
  }
  EXPECT_EQ(all["Outlook Express"]->GetAccountType(), atOutlookExpress);
  EXPECT_EQ(all["Inbox"]->Data.MessageCount, 1);
  EXPECT_TRUE(all["Inbox"]->InState(kFolderStateVisible));
  EXPECT_EQ(all["Inbox"]->GetFolderPath(true), "Outlook Express - Local Folders - Inbox");

  std::vector<std::string> expected = {"Outlook Express", "  Local Folders", "    Inbox",
                                       "    Outbox",      "    Sent Items",  "    Deleted Items",
                                       "    Drafts",      "  Hotmail"};
  EXPECT_EQ(Hierarchy(parser.Folders()), expected);

  parser.Close();
  EXPECT_EQ(parser.Folders().Count(), 0);
  EXPECT_EQ(parser.RootNode(), nullptr);
  EXPECT_EQ(parser.FileType(), dftInvalid);
}

TEST(DBXFixtures, InboxGivesItsMessageWithTheWholeChain) {
  const std::string raw = ReadWholeFile(FixturePath("Inbox.dbx"));
  TMessageParser parser;
  parser.Open(FixturePath("Inbox.dbx"));
  ASSERT_EQ(parser.Messages().Count(), 1);
  TCustomMessageRec* m = parser.Messages().Message(0);
  EXPECT_STREQ(m->ClassName(), "TOEMessageRec");
  EXPECT_EQ(m->Data.Subject, "Welcome to Outlook Express 6");
  EXPECT_EQ(m->Data.SenderAddress, "msoe@microsoft.com");
  EXPECT_EQ(m->Data.Priority, 3);
  EXPECT_EQ(m->PriorityLevel, 1);
  EXPECT_EQ(m->AccountKind, parser.GetAccountType());
  EXPECT_EQ(parser.GetAccountType(), static_cast<TAccountType>(static_cast<uint8_t>(
                                         raw[kDBXInfoBlockOffset + kDBXInfoAccountTypeOffset])));
  EXPECT_EQ(parser.GetSpecialFolder(), 1);
  EXPECT_FALSE(parser.NowOpen());  // the in-use word of these files is clear

  std::string text = m->Content();
  EXPECT_EQ(text.rfind("From: \"Microsoft Outlook Express Team\" <msoe@microsoft.com>\r\nTo:", 0),
            0u);
  EXPECT_EQ(text.size(), ChainBytes(raw, static_cast<uint32_t>(m->Data.BodyOffset)));
  EXPECT_EQ(static_cast<int32_t>(text.size()), m->Data.Size);
  EXPECT_EQ(m->BlockOffsets.size(), 20u);
  EXPECT_EQ(m->BlockOffsets.front(), static_cast<uint32_t>(m->Data.BodyOffset));

  std::string part;
  m->GetPartialContent(part, 4, false);
  EXPECT_EQ(part, text.substr(0, 4 * 512));
  EXPECT_EQ(m->BlockOffsets.size(), 4u);
}

TEST(DBXFixtures, EmptyAndOfflineStores) {
  TMessageParser parser;
  EXPECT_NO_THROW(parser.Open(FixturePath("Outbox.dbx")));
  EXPECT_EQ(parser.FileType(), dftMessages);
  EXPECT_EQ(parser.Messages().Count(), 0);
  EXPECT_EQ(parser.RootNode(), nullptr);
  // Opening a store without a root node is fine, but asking outright for its records raises an
  // error.
  EXPECT_EQ(ErrorOf([&] { parser.ReadAllRecords(); }), "No TOC available !");

  EXPECT_EQ(GetDBXFileType(FixturePath("Offline.dbx")), dftOffline);
  // The offline store has no tree: it opens as an empty store of its kind.
  parser.Open(FixturePath("Offline.dbx"));
  // The same parser is opened again with no Close in between, so the kind and the records must
  // come from the second store alone.
  EXPECT_EQ(parser.FileType(), dftOffline);
  EXPECT_EQ(parser.Messages().Count(), 0);
}

// Stores opened by name: their errors end with the file's name (as it was given), whichever
// check raised them; a kind that holds no records of its own says what the file is.
TEST(DBXFixtures, OpenErrorsNameTheFile) {
  const std::string dir =
      ::testing::TempDir() + "corvana-named-errors-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string inbox = ReadWholeFile(FixturePath("Inbox.dbx"));
  std::string offline = MakeHeader(0x30);  // an offline store whose header names a tree
  SetRoot(offline, AddNode(offline, 0, 0, 0, {}));
  std::string pastEnd = inbox;
  Put32(pastEnd, kDBXHeaderRootNodeOffset, 0xFFFFFFF0u);
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Error;
  } cases[] = {
      {"Offline.dbx", offline,
       "The file is an offline store (Offline.dbx), which holds no messages"},
      {"Past end.dbx", pastEnd, "Incorrect offset !"},
      {"Short.dbx", inbox.substr(0, 200), "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "/" + c.Name;
    {
      std::ofstream out(path, std::ios::binary);
      out << c.Bytes;
    }
    TMessageParser parser;
    EXPECT_EQ(ErrorOf([&] { parser.Open(path); }), std::string(c.Error) + " (" + path + ")");
    EXPECT_FALSE(parser.IsOpen());
    // In memory without a name, the text alone.
    EXPECT_EQ(ErrorOf([&] { parser.OpenStream(Memory(c.Bytes)); }), c.Error);
    std::remove(path.c_str());
  }
  ::rmdir(dir.c_str());
}

TEST(DBXFixtures, StoresAreOpenedReadOnly) {
  TDBXFileStream stream(FixturePath("Inbox.dbx"));
  EXPECT_EQ(fcntl(stream.Handle(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_TRUE(stream.IsSameFile(FixturePath("Inbox.dbx")));
  EXPECT_FALSE(stream.IsSameFile(FixturePath("Outbox.dbx")));
  EXPECT_TRUE(ErrorOf([] {
                TDBXFileStream s(FixturePath("Missing.dbx"));
              }).rfind("Cannot open file \"", 0) == 0);
}

TEST(DBXFixtures, RecordFilterAndParserKinds) {
  TMessageParser parser;
  int seen = 0;
  // The filter is called during Open for each record read, and clearing accept keeps that record
  // off the list. The counter shows that the record did reach the filter and the list is not empty
  // for another reason.
  parser.OnFilterRecord = [&](TDBXRecord&, bool& accept) {
    ++seen;
    accept = false;
  };
  parser.Open(FixturePath("Inbox.dbx"));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(parser.Messages().Count(), 0);

  // A folder list read as messages, or messages read as a folder list.
  // Errors of a store opened by name end with the name.
  TMessageParser wrong;
  EXPECT_EQ(ErrorOf([&] { wrong.Open(FixturePath("Folders.dbx")); }),
            "Folder list parsers must have correct type (" + FixturePath("Folders.dbx") + ")");
  EXPECT_FALSE(wrong.IsOpen());
  // A store of the wrong kind is refused as a whole by an exception; ReadErrors is for the parts
  // left out of a store that does open.
  EXPECT_TRUE(wrong.ReadErrors().empty());
  TFolderParser wrongFolders;
  EXPECT_EQ(ErrorOf([&] { wrongFolders.Open(FixturePath("Inbox.dbx")); }),
            "Folder list parsers must have correct type (" + FixturePath("Inbox.dbx") + ")");
}

// Damaged copies of the real stores: each gives its own error, never a crash or a hang. A
// damaged header or top node refuses the store; a damaged record or lower node is left out and
// noted with its offset, and the store opens with what can be read.
TEST(DBXDamaged, DamagedCopiesOfRealStores) {
  const std::string inbox = ReadWholeFile(FixturePath("Inbox.dbx"));
  const std::string folders = ReadWholeFile(FixturePath("Folders.dbx"));
  const uint32_t root = Get32(inbox, kDBXHeaderRootNodeOffset);
  const uint32_t record = Get32(inbox, root + 24);
  const uint32_t fRoot = Get32(folders, kDBXHeaderRootNodeOffset);

  struct Case {
    const char* What;
    std::string Bytes;
    bool Folders;
    const char* Error;
    uint32_t ErrorAt = 0;  // the offset noted in ReadErrors; 0: the open fails
    int Left = 0;          // messages read when it opens
  };
  std::vector<Case> cases;
  auto mutate = [](std::string f, auto&& change) {
    change(f);
    return f;
  };
  // A kind byte that lost its value in a store that still holds mail: the way to recovery.
  cases.push_back({"kind byte", mutate(inbox, [](std::string& f) { f[4] = 0x11; }), false,
                   "Invalid file type in DBX header ! The store is damaged. Recovery can read its "
                   "messages: use Tools \u2192 Recover Messages, or -recover FILE"});
  cases.push_back({"shorter than the header", inbox.substr(0, 200), false, "Stream read error"});
  cases.push_back(
      {"cut before the root node", inbox.substr(0, root + 23), false, "Incorrect offset !"});
  cases.push_back(
      {"root offset past the end",
       mutate(inbox, [](std::string& f) { Put32(f, kDBXHeaderRootNodeOffset, 0xFFFFFFF0u); }),
       false, "Incorrect offset !"});
  cases.push_back({"node's own offset",
                   mutate(inbox, [&](std::string& f) { Put32(f, root, root + 4); }), false,
                   "Invalid DBX TOC Header !\r\nOffset error."});
  cases.push_back({"node's parent loops back to itself",
                   mutate(inbox, [&](std::string& f) { Put32(f, root + 12, root); }), false,
                   "Invalid parent offset"});
  cases.push_back({"node's child is itself",
                   mutate(inbox,
                          [&](std::string& f) {
                            Put32(f, root + 8, root);
                            Put8(f, root + 20, 1);
                          }),
                   false, "Invalid parent offset", root, 1});
  cases.push_back({"child offset without child count",
                   mutate(inbox, [&](std::string& f) { Put32(f, root + 8, 0x100); }), false,
                   "Invalid MainEntry !"});
  cases.push_back({"entry child without count",
                   mutate(inbox, [&](std::string& f) { Put32(f, root + 28, 0x100); }), false,
                   "Read error !\r\nInvalid entry."});
  cases.push_back({"record's own offset",
                   mutate(inbox, [&](std::string& f) { Put32(f, record, record + 1); }), false,
                   "Invalid header offset !", record});
  cases.push_back({"record offset past the end",
                   mutate(inbox, [&](std::string& f) { Put32(f, root + 24, 0x7FFFFFF0); }), false,
                   "Record could not be read from stream.\nOffset is probably out of range!",
                   0x7FFFFFF0});
  const uint32_t nearEnd = static_cast<uint32_t>(inbox.size() - 100);
  cases.push_back({"record runs past the end",
                   mutate(inbox, [&](std::string& f) { Put32(f, root + 24, nearEnd); }), false,
                   "Stream read error", nearEnd});
  cases.push_back({"folder list node loop",
                   mutate(folders, [&](std::string& f) { Put32(f, fRoot + 12, fRoot); }), true,
                   "Invalid parent offset"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TDBXParser> p;
    if (c.Folders) p = std::make_unique<TFolderParser>();
    else p = std::make_unique<TMessageParser>();
    std::string err = ErrorOf([&] { p->OpenStream(Memory(c.Bytes)); });
    if (!c.ErrorAt) {
      EXPECT_EQ(err, c.Error);
      EXPECT_FALSE(p->IsOpen());
      EXPECT_EQ(p->Records()->Count(), 0);
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Records()->Count(), c.Left);
    ASSERT_EQ(p->ReadErrors().size(), 1u);
    EXPECT_EQ(p->ReadErrors()[0].Offset, c.ErrorAt);
    EXPECT_EQ(p->ReadErrors()[0].Message, c.Error);
    p->Close();
    EXPECT_TRUE(p->ReadErrors().empty());
  }
}

TEST(DBXDamaged, BrokenMessageChainsOfARealStore) {
  const std::string inbox = ReadWholeFile(FixturePath("Inbox.dbx"));
  TMessageParser probe;
  probe.Open(FixturePath("Inbox.dbx"));
  const uint32_t body = static_cast<uint32_t>(probe.Messages().Message(0)->Data.BodyOffset);
  // Called only for its side effect: it walks the chain and fills BlockOffsets, from which the
  // last block is taken below.
  probe.Messages().Message(0)->Content();
  const uint32_t second = Get32(inbox, body + 12);
  const uint32_t last = probe.Messages().Message(0)->BlockOffsets.back();

  struct Case {
    const char* What;
    uint32_t At;
    uint32_t Value;
    const char* Error;
    size_t Blocks;  // blocks passed before the error
  };
  // Blocks counts those accepted before the bad one. Pointing the last block back at the first
  // fails after all 20; a second block naming itself fails after 2; a bad size or length in the
  // second block leaves only the first. A part length of 513 is one more than a block's 512 bytes
  // of text.
  const Case cases[] = {
      {"chain comes back to its first block", last + 12, body,
       "Message has an invalid begin address !", 20},
      {"block points at itself", second + 12, second, "Message has an invalid begin address !", 2},
      {"next block elsewhere", body + 12, body + 3, "Message has an invalid begin address !", 1},
      {"block size", second + 4, 500, "Message has an invalid block size !", 1},
      {"part length", second + 8, 513, "Message has an invalid part length !", 1},
      {"next block past the end", body + 12, 0x7FFFFF00, "Stream read error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string f = inbox;
    Put32(f, c.At, c.Value);
    TMessageParser p;
    p.OpenStream(Memory(f));  // the chain is only read for the content
    TCustomMessageRec* m = p.Messages().Message(0);
    // Starts with old text to show that a failed read leaves the string empty, neither with its
    // former value nor with the part read before the error.
    std::string text = "old";
    EXPECT_EQ(ErrorOf([&] { m->GetContent(text); }), c.Error);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(m->BlockOffsets.size(), c.Blocks);
    EXPECT_EQ(m->BlockOffsets.front(), body);
  }
}

TEST(DBXDamaged, FolderThatCannotBeReadIsLeftOut) {
  // The last folder record is cut short: the folder list goes on without it.
  std::string f = MakeHeader(0xC6);
  uint32_t a = AddRecord(f, {Int32(0, 1), Text(2, "First")});
  // The second entry is a placeholder. The short record has to come last in the file, so its
  // offset is not known until the node has been written.
  uint32_t node = AddNode(f, 0, 0, 0, {{a, 0, 0}, {0, 0, 0}});
  uint32_t b = AddRecord(f, {Int32(0, 2), Text(2, "Second")}, 0);
  // Fills in the record offset of the second entry: 24 bytes of node header plus one 12-byte
  // entry.
  Put32(f, node + 24 + 12, b);
  SetRoot(f, node);
  TFolderParser parser;
  parser.OpenStream(Memory(f));
  ASSERT_EQ(parser.Folders().Count(), 1);
  EXPECT_EQ(parser.Folders().Folder(0)->Data.Name, "First");
}

TEST(DBXDamaged, RecordsSharingOneLongStringAreBounded) {
  // Thousands of records whose subjects all point at one 16000-byte string: the text read would
  // be a hundred times the file. The open ends with an error instead of eating memory.
  // Every subject points forward at the shared text placed after the records.
  std::string g = MakeHeader(0xC5);
  std::vector<uint32_t> recs;
  // Indirect(8, "") only makes room for the subject's field entry; the offset in it is patched
  // once the place of the shared text is known.
  for (int i = 0; i < 2000; ++i)
    recs.push_back(AddRecord(g, {Direct(0, static_cast<uint32_t>(i)), Indirect(8, "")}, 144));
  // One byte more than the text, which leaves a byte after it that is not overwritten.
  const uint32_t shared = Alloc(g, 16001);
  g.replace(shared, 16000, std::string(16000, 's'));
  for (uint32_t rec : recs) {
    // Offsets of indirect fields count from the end of the field table: 12 bytes of record header
    // plus two 4-byte entries. The second entry starts at rec + 16, and its upper three bytes hold
    // the offset, lowest byte first. If shared were 300000 past rec, rel would be 299980, or
    // 0x0493CC, stored as CC 93 04.
    uint32_t rel = shared - (rec + 12 + 8);
    Put8(g, rec + 17, rel & 0xFF);
    Put8(g, rec + 18, (rel >> 8) & 0xFF);
    Put8(g, rec + 19, (rel >> 16) & 0xFF);
  }
  // A tree of nodes of up to 255 entries, linked through entry subtrees.
  uint32_t first = 0, prev = 0;
  // Gives 10 nodes of 200 entries each.
  for (size_t i = 0; i < recs.size(); i += 200) {
    std::vector<NodeEntry> part;
    for (size_t k = i; k < std::min(recs.size(), i + 200); ++k) part.push_back({recs[k]});
    uint32_t n = AddNode(g, prev, 0, 0, part);
    if (prev) {
      // Hooks the new node under the last entry, index 199, of the previous one: its child offset
      // is at +4 and its count at +8. The fixed index works because each node that gets a
      // successor is full.
      Put32(g, prev + 24 + 12 * 199 + 4, n);
      Put32(g, prev + 24 + 12 * 199 + 8, 1);
    } else {
      first = n;
    }
    prev = n;
  }
  SetRoot(g, first);
  TMessageParser parser;
  EXPECT_EQ(ErrorOf([&] { parser.OpenStream(Memory(g)); }),
            "Record could not be read from stream.\nOffset is probably out of range!");
  // A sound store of the same records, each with its own text, opens.
  TMessageParser sound;
  // Here the text of all records together cannot exceed the size of the file, so the limit on text
  // read must not trip.
  std::string h = MakeHeader(0xC5);
  std::vector<NodeEntry> few;
  for (int i = 0; i < 100; ++i) few.push_back({AddRecord(h, {Text(8, std::string(1000, 'a'))})});
  SetRoot(h, AddNode(h, 0, 0, 0, few));
  sound.OpenStream(Memory(h));
  EXPECT_EQ(sound.Messages().Count(), 100);
}
