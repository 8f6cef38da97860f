// The store format pieces on hand-made images: kinds, the index tree, records, block chains and
// dates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "dbx_test_util.h"
#include "platform/codepage.h"
#include "store/dbx.h"

using namespace corvana;
using namespace dbxtest;

// The kind bytes and their offsets are written out here as numbers, to check the reader's names.
TEST(DBXKinds, KindByteAndMSNKindByte) {
  struct Case {
    std::string Bytes;
    TDBXFileType Kind;
  };
  auto withKind = [](uint8_t kind, size_t size = 16) {
    std::string f(size, '\xAB');
    f[4] = static_cast<char>(kind);
    return f;
  };
  auto msn = [](uint8_t msnKind) {
    std::string f(0x22F1, '\0');
    f[0x22F0] = static_cast<char>(msnKind);
    return f;
  };
  const Case cases[] = {
      {withKind(0x30), dftOffline},  {withKind(0xC5), dftMessages},  // signature not examined
      {withKind(0xC6), dftFolders},  {withKind(0xC7), dftPop3Uidl},
      {withKind(0xC8), dftInvalid},  {std::string(4, '\xC5'), dftInvalid},
      {std::string(""), dftInvalid}, {withKind(0x00, 0x22F0), dftInvalid},  // ends before 0x22F0
      {msn(0), dftMSNKind0},         {msn(1), dftMSNMessages},
      {msn(2), dftMSNFolders},       {msn(4), dftMSNKind4},
      {msn(3), dftInvalid},
  };
  for (const Case& c : cases) {
    TDBXMemoryStream s(c.Bytes);
    EXPECT_EQ(GetDBXFileType(s), c.Kind) << "size " << c.Bytes.size();
  }
  EXPECT_STREQ(DBXFileTypeName(dftMSNMessages), "dftMSNMessages");
}

// ---- Index tree ---------------------------------------------------------------------------

namespace {
std::vector<uint32_t> TreeOrder(const TCustomDBXTOC* n) {
  std::vector<uint32_t> out;
  if (n->Child())
    for (uint32_t v : TreeOrder(n->Child())) out.push_back(v);
  for (const TDBXTOCEntry& e : n->Entries()) {
    out.push_back(e.Value);
    if (e.Node)
      for (uint32_t v : TreeOrder(e.Node.get())) out.push_back(v);
  }
  return out;
}
}  // namespace

TEST(DBXTree, InOrderWalkFromTheTrueTopNode) {
  // top: child L, entries 10 (subtree M) and 20; L: 1, 2; M: 15.
  std::string f = MakeHeader(0xC5);
  uint32_t top = Alloc(f, 24 + 24);
  uint32_t l = AddNode(f, top, 0, 0, {{1}, {2}});
  uint32_t m = AddNode(f, top, 0, 0, {{15}});
  Put32(f, top, top);
  Put32(f, top + 8, l);
  Put8(f, top + 17, 2);
  Put32(f, top + 20, 2);
  Put32(f, top + 24, 10);
  Put32(f, top + 28, m);
  Put32(f, top + 32, 1);
  Put32(f, top + 36, 20);
  TDBXMemoryStream s(f);
  // A root offset that names a node below the top still loads the whole tree.
  for (uint32_t start : {top, l, m}) {
    TDBXTOC tree(start, &s);
    EXPECT_EQ(tree.Offset(), top);
    EXPECT_EQ(TreeOrder(&tree), (std::vector<uint32_t>{1, 2, 10, 15, 20}));
    EXPECT_EQ(tree.Child()->Parent(), &tree);
    EXPECT_EQ(tree.Entries()[0].Node->TopNode(), &tree);
  }
  // MSN form: 16-byte entries, only the node-level child leads further down.
  std::string g = MakeHeader(0, 2);
  uint32_t mtop = Alloc(g, 24 + 32);
  uint32_t mchild = AddNode(g, mtop, 0, 0, {{7}}, true);
  Put32(g, mtop, mtop);
  Put32(g, mtop + 8, mchild);
  Put8(g, mtop + 17, 2);
  Put32(g, mtop + 20, 1);
  Put32(g, mtop + 24, 8);
  Put32(g, mtop + 28, 0x12345678);  // not a child offset in this form
  Put32(g, mtop + 40, 9);
  TDBXMemoryStream ms(g);
  TMSNDBXTOC msnTree(mtop, &ms);
  EXPECT_EQ(TreeOrder(&msnTree), (std::vector<uint32_t>{7, 8, 9}));
}

TEST(DBXTree, NodeChecks) {
  std::string f = MakeHeader(0xC5);
  uint32_t empty = AddNode(f, 0, 0, 0, {});
  {
    TDBXMemoryStream s(f);
    TDBXTOC t(empty, &s);  // no entries, no child: nothing to read, no error
    EXPECT_EQ(t.EntryCount(), 0);
    EXPECT_EQ(ErrorOf([&] { t.SetEntryValue(0, 1); }), "Invalid entry index !");
    EXPECT_EQ(ErrorOf([&] { t.SetEntryNode(-1, nullptr); }), "Invalid entry index !");
    EXPECT_EQ(t.AddEntry(5, nullptr), 1);
    t.SetEntryValue(0, 6);
    EXPECT_EQ(t.Entries()[0].Value, 6u);
  }
  // A node exactly at the end of the file is accepted; one byte further is not.
  {
    TDBXMemoryStream s(f);
    EXPECT_EQ(ErrorOf([&] { TDBXTOC t(empty + 1, &s); }), "Incorrect offset !");
    EXPECT_EQ(ErrorOf([&] { TDBXTOC t(empty, nullptr); }),
              "DBX TOC must have a valid FileStream !");
  }
  // A child whose parent word names another node.
  std::string g = MakeHeader(0xC5);
  uint32_t top = Alloc(g, 24);
  uint32_t child = AddNode(g, top + 4, 0, 0, {{1}});
  Put32(g, top, top);
  Put32(g, top + 8, child);
  Put32(g, top + 20, 1);
  TDBXMemoryStream gs(g);
  {
    // The child is left out and noted; the top node stands.
    TDBXTOC t(top, &gs);
    EXPECT_EQ(t.Child(), nullptr);
    ASSERT_EQ(t.NodeErrors().size(), 1u);
    EXPECT_EQ(t.NodeErrors()[0].Offset, child);
    EXPECT_EQ(t.NodeErrors()[0].Message, "Invalid parent offset");
  }
  // Other kinds have no tree form; the offline and POP3 stores say what they are.
  EXPECT_EQ(ErrorOf([&] { CreateRootNode(dftOffline, empty, &gs); }),
            "The file is an offline store (Offline.dbx), which holds no messages");
  EXPECT_EQ(ErrorOf([&] { CreateRootNode(dftPop3Uidl, empty, &gs); }),
            "The file is a POP3 message list (Pop3uidl.dbx), which holds no messages");
  EXPECT_EQ(ErrorOf([&] { CreateRootNode(dftMSNKind0, empty, &gs); }), "Abstract Error");
}

TEST(DBXTree, LoopsEndWithAnErrorAndDeepTreesReadWhole) {
  // Two nodes that name each other as parent (the climb), and a child that names its
  // grandparent as its own child (the descent).
  std::string f = MakeHeader(0xC5);
  uint32_t a = AddNode(f, 0, 0, 0, {});
  uint32_t b = AddNode(f, a, 0, 0, {});
  Put32(f, a + 12, b);
  TDBXMemoryStream s(f);
  EXPECT_EQ(ErrorOf([&] { TDBXTOC t(a, &s); }), "Invalid parent offset");

  std::string g = MakeHeader(0xC5);
  uint32_t top = AddNode(g, 0, 0, 0, {{1}});
  uint32_t mid = AddNode(g, top, 0, 0, {{2}});
  Put32(g, top + 28, mid);
  Put32(g, top + 32, 1);
  Put32(g, mid + 28, top);  // back up to the top through an entry
  Put32(g, mid + 32, 1);
  TDBXMemoryStream gs(g);
  {
    // The descent stops at the node met again; what was read before it stays.
    TDBXTOC t(top, &gs);
    ASSERT_NE(t.Entries()[0].Node, nullptr);
    EXPECT_EQ(t.Entries()[0].Node->Entries()[0].Node, nullptr);
    ASSERT_EQ(t.NodeErrors().size(), 1u);
    EXPECT_EQ(t.NodeErrors()[0].Offset, top);
    EXPECT_EQ(t.NodeErrors()[0].Message, "Invalid parent offset");
  }

  // A chain of nodes each below the previous (as MSN trees of big stores are): read whole,
  // walked and released without recursion.
  std::string d = MakeHeader(0xC5);
  uint32_t parent = 0, first = 0, prev = 0;
  for (int i = 0; i < 5000; ++i) {
    uint32_t rec = AddRecord(d, {Direct(0, static_cast<uint32_t>(i))}, 132);
    uint32_t n = AddNode(d, parent, 0, 0, {{rec}});
    if (prev) {
      Put32(d, prev + 28, n);
      Put32(d, prev + 32, 1);
    } else {
      first = n;
    }
    parent = prev = n;
  }
  SetRoot(d, first);
  TMessageParser parser;
  parser.OpenStream(Memory(d));
  ASSERT_EQ(parser.Messages().Count(), 5000);
  EXPECT_EQ(parser.Messages().Message(4999)->Data.Index, 4999);
  parser.Close();
  EXPECT_EQ(ErrorOf([&] { parser.ReadAllRecords(); }), "No TOC available !");
  TDBXMemoryStream ds(d);
  TDBXTOC tree(first, &ds);
  int depth = 0;
  for (const TCustomDBXTOC* n = &tree; n; n = n->Entries()[0].Node.get()) ++depth;
  EXPECT_EQ(depth, 5000);
  // A subtree of 256 values: the count word's lowest byte is 0, the word is not.
  std::string w = MakeHeader(0xC5);
  uint32_t low = AddNode(w, 0, 0, 0, {{1}});
  uint32_t up = AddNode(w, 0, low, 256, {{2}});
  Put32(w, low + 12, up);
  TDBXMemoryStream ws(w);
  TDBXTOC counted(up, &ws);
  EXPECT_EQ(TreeOrder(&counted), (std::vector<uint32_t>{1, 2}));
}

// ---- Records -------------------------------------------------------------------------------

namespace {
template <class Rec>
std::unique_ptr<Rec> ReadRec(const std::string& f, uint32_t off) {
  auto r = std::make_unique<Rec>();
  r->ReadFromStream(Memory(f), off);
  return r;
}
}  // namespace

TEST(DBXRecords, FieldTypesAndPresence) {
  std::string f = MakeHeader(0xC5);
  uint32_t off =
      AddRecord(f, {
                       Direct(0, 0xFFFFFF),                                // Index: zero-extended
                       Direct(1, 0x000001 | 0x20),                         // Flags bits 0 and 5
                       Int64(2, 0x01C3D0B5F1E8A000ULL), Int32(4, -5),      // BodyOffset, indirect
                       Text(8, "Subject line"), Text(8, "Later subject"),  // the later value wins
                       Direct(16, 5),                                      // Priority low
                       Text(26, "Account"), Direct(30, 1),  // beyond MaxFieldId: skipped
                       Direct(15, 77),                      // fvNone: presence only
                   });
  auto m = ReadRec<TOEMessageRec>(f, off);
  EXPECT_EQ(m->Data.Index, 16777215);
  EXPECT_EQ(m->Data.Flags, 0x21u);
  EXPECT_EQ(m->MessageState, (1u << 0) | (1u << 3));  // flag bits 0 and 5 are states 0 and 3
  EXPECT_EQ(m->Data.SentTime, 0x01C3D0B5F1E8A000ULL);
  EXPECT_EQ(m->Data.BodyOffset, -5);
  EXPECT_EQ(m->Data.Subject, "Later subject");
  EXPECT_EQ(m->Data.Account, "Account");
  EXPECT_EQ(m->PriorityLevel, 0);
  EXPECT_TRUE(m->FieldPresent(15));
  EXPECT_TRUE(m->FieldPresent(8));
  EXPECT_FALSE(m->FieldPresent(30));
  EXPECT_FALSE(m->FieldPresent(13));
  EXPECT_EQ(m->Offset(), off);

  // Direct entries of 64-bit and string fields are refused.
  std::string g = MakeHeader(0xC5);
  uint32_t i64 = AddRecord(g, {Direct(2, 1)});
  uint32_t str = AddRecord(g, {Direct(8, 1)});
  uint32_t bad = AddRecord(g, {Direct(0, 1)});
  Put32(g, bad, bad + 1);
  EXPECT_EQ(ErrorOf([&] { ReadRec<TOEMessageRec>(g, i64); }), "Int64 should not be direct !");
  EXPECT_EQ(ErrorOf([&] { ReadRec<TOEMessageRec>(g, str); }), "Strings should not be direct !");
  EXPECT_EQ(ErrorOf([&] { ReadRec<TOEFolderRec>(g, bad); }), "Invalid header offset !");
  TOEFolderRec orphan;
  EXPECT_EQ(ErrorOf([&] { orphan.ReadFromStream(nullptr, 0); }),
            "Cannot read Folder from nil stream !");
}

TEST(DBXRecords, PriorityLevelsAndFolderStates) {
  const std::pair<int32_t, int> levels[] = {{1, 2}, {3, 1}, {5, 0}, {0, 2}, {4, 0}, {6, 1}};
  for (auto [priority, level] : levels) {
    TOEMessageRec m;
    m.Data.Priority = priority;
    m.ComputePriorityLevel();
    EXPECT_EQ(m.PriorityLevel, level) << priority;
  }
  TOEFolderRec f;
  f.Data.Flags = (1u << 0) | (1u << 2) | (1u << 28) | (1u << 1);
  f.ComputeState();
  EXPECT_EQ(f.FolderState, (1u << 0) | (1u << 1) | (1u << 16));
  TMSNFolderRec msn;
  msn.Data.Flags = 0xFFFFFFFF;
  msn.ComputeState();
  EXPECT_EQ(msn.FolderState, 1u);
  TOEMessageRec m;
  m.Data.Flags = 0xFFFFFFFF;
  m.ComputeState();
  EXPECT_EQ(m.MessageState, (1u << 20) - 1);
}

TEST(DBXRecords, StringsAtTheirLimits) {
  std::string f = MakeHeader(0xC5);
  // A string of 20000 bytes without terminator reads as empty; 16383 bytes plus 0 is whole.
  uint32_t tooLong = AddRecord(f, {Indirect(8, std::string(20000, 'a'))});
  uint32_t longest = AddRecord(f, {Text(8, std::string(16383, 'b'))});
  auto m1 = ReadRec<TOEMessageRec>(f, tooLong);
  auto m2 = ReadRec<TOEMessageRec>(f, longest);
  EXPECT_EQ(m1->Data.Subject, "");
  EXPECT_EQ(m2->Data.Subject, std::string(16383, 'b'));
  // The end of the file ends a string.
  std::string g = MakeHeader(0xC5);
  uint32_t atEnd = AddRecord(g, {Indirect(8, "")}, 0);
  g.resize(atEnd + 144);
  g += "tail";
  Put32(g, atEnd + 13, 144 - 16);  // the value starts 144 bytes into the record
  auto m3 = ReadRec<TOEMessageRec>(g, atEnd);
  EXPECT_EQ(m3->Data.Subject, "tail");
}

TEST(DBXRecords, MoreThanThirtyThreeEntriesStayInsideTheHeader) {
  std::vector<Field> fields;
  for (int i = 0; i < 33; ++i) fields.push_back(Direct(0, static_cast<uint32_t>(i)));
  for (int i = 0; i < 40; ++i) fields.push_back(Direct(16, 3));  // beyond the 33rd
  fields.push_back(Text(8, "after the entries"));
  std::string f = MakeHeader(0xC5);
  uint32_t off = AddRecord(f, fields);
  auto m = ReadRec<TOEMessageRec>(f, off);
  EXPECT_EQ(m->FieldEntryCount(), 74);
  EXPECT_EQ(m->Data.Index, 32);
  EXPECT_FALSE(m->FieldPresent(16));
  EXPECT_FALSE(m->FieldPresent(8));
}

TEST(DBXRecords, MSNRecordsWideStringsAndBooleans) {
  std::string f = MakeHeader(0, 1);
  uint32_t off = AddRecord(
      f, {
             Direct(0, 3), Wide(3, u"Gr\u00FC\u00DFe \u4E2D"),  // not in the code page: '?'
             Wide(1, std::u16string(600, u'x')),                // no terminator in 512
             Wide(4, u""), Direct(6, 0x000100),                 // bytes 00 01 00: true
             Int64(8, 0x01C3D0B5F1E8A000ULL), Direct(9, 0), Direct(2, 9),  // not read for MSN
         });
  auto m = ReadRec<TMSNMessageRec>(f, off);
  EXPECT_EQ(m->Data.Subject,
            "Gr\xFC\xDF"
            "e ?");
  EXPECT_EQ(m->Data.MessageId, "Error !");
  EXPECT_EQ(m->Data.SenderName, "");
  EXPECT_TRUE(m->Data.MSNRead);
  EXPECT_EQ(m->Data.SentTime, 0u);
  EXPECT_EQ(m->GetSentDate(), m->GetReceivedDate());

  std::string h = MakeHeader(0, 2);
  uint32_t fo2 = AddRecord(h, {Direct(0, 12), Wide(1, u"Posteingang"), Wide(6, u"in.dbx")});
  auto folder = ReadRec<TMSNFolderRec>(h, fo2);
  EXPECT_EQ(folder->Data.FolderId, 12);
  EXPECT_EQ(folder->Data.ParentId, -1);
  EXPECT_EQ(folder->Data.Name, "Posteingang");
  EXPECT_EQ(folder->Data.FileName, "in.dbx");
  EXPECT_EQ(folder->FolderState, 1u);
}

// ---- Dates -------------------------------------------------------------------------------

TEST(DBXDates, FileTimeToLocalTimeRoundedToTheSecond) {
  // 2004-01-01 12:00:00.6 UTC.
  const uint64_t ft = (11644473600ULL + 1072915200ULL + 43200ULL) * 10000000ULL + 6000000ULL;
  EXPECT_EQ(FormatIsoDateTime(FileTimeToDateTime(ft)), "2004-01-01T12:00:01");
  EXPECT_EQ(FileTimeToDateTime(ft), EncodeDateTime(2004, 1, 1, 12, 0, 1));
  EXPECT_EQ(FileTimeToDateTime(0xFFFFFFFFFFFFFFFFULL), 0.0);
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  std::string local = FormatIsoDateTime(FileTimeToDateTime(ft));
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(local, "2004-01-01T07:00:01");
}

// ---- Block chains ------------------------------------------------------------------------

TEST(DBXChains, NormalDeletedAndPartialReads) {
  std::string f = MakeHeader(0xC5);
  const std::string t512(512, 'a');
  std::string t513 = t512 + "b";
  std::string t10;
  for (int i = 0; i < 10; ++i) t10 += std::string(512, static_cast<char>('0' + i));
  std::vector<uint32_t> b512, b513, b10;
  uint32_t c512 = AddChain(f, t512, &b512);
  uint32_t c513 = AddChain(f, t513, &b513);
  uint32_t c10 = AddChain(f, t10, &b10);
  TDBXMemoryStream s(f);
  std::string text;
  TLongwordArray offsets;
  ReadBlockChain(text, s, false, 1000, c512, offsets);
  EXPECT_EQ(text, t512);
  EXPECT_EQ(offsets, b512);
  EXPECT_EQ(Get32(f, c512 + 12), 0u);
  ReadBlockChain(text, s, false, 1000, c513, offsets);
  EXPECT_EQ(text, t513);
  EXPECT_EQ(offsets.size(), 2u);
  ReadBlockChain(text, s, false, 4, c10, offsets);
  EXPECT_EQ(text, t10.substr(0, 2048));
  EXPECT_EQ(offsets, std::vector<uint32_t>(b10.begin(), b10.begin() + 4));
  ReadBlockChain(text, s, false, 1000, 0, offsets);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(offsets.empty());

  // Deleted mode: 20-byte headers, data size 508; each used block gives "xxxx" + 508 bytes.
  std::string g = MakeHeader(0xC5);
  uint32_t d1 = Alloc(g, 528), d2 = Alloc(g, 528);
  for (uint32_t d : {d1, d2}) {
    Put32(g, d, d);
    Put32(g, d + 4, 508);
    Put32(g, d + 8, 1);
    g.replace(d + 20, 508, std::string(508, d == d1 ? 'p' : 'q'));
  }
  Put32(g, d1 + 12, d2);
  TDBXMemoryStream gs(g);
  ReadBlockChain(text, gs, true, 1000, d1, offsets);
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text, "xxxx" + std::string(508, 'p') + "xxxx" + std::string(508, 'q'));
  Put32(g, d2 + 8, 528);  // up to 528 allowed in deleted mode
  TDBXMemoryStream gs2(g);
  EXPECT_NO_THROW(ReadBlockChain(text, gs2, true, 1000, d1, offsets));
  EXPECT_EQ(ErrorOf([&] { ReadBlockChain(text, gs2, false, 1000, d1, offsets); }),
            "Message has an invalid block size !");
}

TEST(DBXChains, LoopingChainsEnd) {
  // A long chain whose last block leads back into it: ends with an error, not a hang.
  std::string f = MakeHeader(0xC5);
  std::vector<uint32_t> blocks;
  uint32_t first = AddChain(f, std::string(200 * 512, 'z'), &blocks);
  Put32(f, blocks.back() + 12, blocks[100]);
  TDBXMemoryStream s(f);
  std::string text;
  TLongwordArray offsets;
  EXPECT_EQ(ErrorOf([&] { ReadBlockChain(text, s, false, 0x7FFFFFFF, first, offsets); }),
            "Message has an invalid begin address !");
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(offsets.size(), 200u);
  // With a block limit the loop is never reached.
  ReadBlockChain(text, s, false, 150, first, offsets);
  EXPECT_EQ(text.size(), 150u * 512);

  // Blocks 16 bytes apart, each leading to the next: every block is new, but together they
  // would read each byte of the file 32 times. The chain ends with an error instead.
  std::string g = MakeHeader(0xC5);
  const uint32_t start = static_cast<uint32_t>(g.size());
  g.resize(start + 64 * 1024, 'w');
  for (uint32_t b = start; b + 528 <= g.size(); b += 16) {
    Put32(g, b, b);
    Put32(g, b + 4, 512);
    Put32(g, b + 8, 512);
    Put32(g, b + 12, b + 16 + 528 <= g.size() ? b + 16 : 0);
  }
  TDBXMemoryStream gs(g);
  EXPECT_EQ(ErrorOf([&] { ReadBlockChain(text, gs, false, 0x7FFFFFFF, start, offsets); }),
            "Message has an invalid begin address !");
  EXPECT_TRUE(text.empty());
}

TEST(DBXChains, ContentOfRecordsAndSavingIt) {
  std::string f = MakeHeader(0xC5);
  uint32_t body = AddChain(f, "Subject: x\r\n\r\nline1\nline2\rline3");
  uint32_t off = AddRecord(f, {Direct(4, body)});
  SetRoot(f, AddNode(f, 0, 0, 0, {{off}}));
  auto stream = Memory(f);
  TOEMessageRec m;
  m.ReadFromStream(stream, off);
  EXPECT_EQ(m.Content(), "Subject: x\r\n\r\nline1\nline2\rline3");
  auto path =
      std::filesystem::temp_directory_path() / ("dbxsave_" + std::to_string(getpid()) + ".eml");
  m.SaveContentToFile(path.string());
  EXPECT_EQ(ReadWholeFile(path.string()), "Subject: x\r\n\r\nline1\r\nline2\r\nline3\r\n");
  std::filesystem::remove(path);

  TOEMessageRec detached;
  detached.Data.BodyOffset = 100;
  std::string text;
  EXPECT_EQ(ErrorOf([&] { detached.GetContent(text); }),
            "Could not retrieve Message content !\nObject is nil.");

  // Saving over the store itself is refused.
  auto copy =
      std::filesystem::temp_directory_path() / ("dbxself_" + std::to_string(getpid()) + ".dbx");
  { std::ofstream(copy, std::ios::binary) << f; }
  TMessageParser parser;
  parser.Open(copy.string());
  ASSERT_EQ(parser.Messages().Count(), 1);
  EXPECT_NE(ErrorOf([&] { parser.Messages().Message(0)->SaveContentToFile(copy.string()); }), "");
  parser.Close();
  EXPECT_EQ(ReadWholeFile(copy.string()), f);
  std::filesystem::remove(copy);
}
