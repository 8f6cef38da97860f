// The recovery scanner: what a scan of a whole or damaged store gives back, reading and saving.
#include "store/recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbx_test_util.h"
#include "dbxwriter.h"
#include "recordingsink.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
namespace g = corvana::gen;

class RecoveryTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    Dir =
        fs::temp_directory_path() / ("corvana_recovery_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Writing under a name used before replaces that file; the table test below stores its cases one
  // after another as store.dbx.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (Dir / name).string();
    g::WriteFileBytes(path, bytes);
    return path;
  }

  TRecoveryResult Scan(const std::string& path, bool ignoreValid, bool deleted) {
    TRecoveryOptions o;
    o.FileName = path;
    o.IgnoreValid = ignoreValid;
    o.DeletedMode = deleted;
    return RunRecoveryScan(o, Sink);
  }

  // The full texts of the listed results, sorted.
  static std::vector<std::string> Texts(const TRecoveryResult& r) {
    std::vector<std::string> out;
    for (const auto& m : r.Messages) out.push_back(ReadRecoveredText(r.FileName, m));
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path Dir;
  test::TRecordingSink Sink;
};

// The fixed seed makes runs repeatable. A value of 3 for unindexedEvery marks positions 3, 6, 9
// and so on; the default 0 marks none, and deletedEvery works the same way.
std::vector<g::Message> Generated(uint32_t count, uint32_t unindexedEvery = 0,
                                  uint32_t deletedEvery = 0) {
  g::GenerateOptions o;
  o.count = count;
  o.seed = 11;
  o.minSize = 300;
  o.maxSize = 2600;  // one to six blocks
  o.attachmentEvery = 4;
  o.attachmentSize = 700;
  o.unindexedEvery = unindexedEvery;
  o.deletedEvery = deletedEvery;
  return g::GenerateMessages(o);
}

// The damages are names such as "wipe-index" for parts to destroy; with an empty list the store
// stays whole.
std::string Store(const std::vector<g::Message>& messages, std::vector<std::string> damages = {}) {
  g::StoreSpec spec;
  spec.messages = messages;
  spec.options.scatterBlocks = true;
  spec.options.seed = 5;
  spec.damages = std::move(damages);
  return g::BuildStore(spec);
}

// Sorted in the same way as Texts(), so that expected and recovered texts can be compared as plain
// vectors.
std::vector<std::string> TextsWhere(const std::vector<g::Message>& ms,
                                    const std::function<bool(const g::Message&)>& keep) {
  std::vector<std::string> out;
  for (const auto& m : ms)
    if (keep(m)) out.push_back(m.text);
  std::sort(out.begin(), out.end());
  return out;
}

// What a deleted-mode read gives for a text stored in freed blocks: per block "xxxx" and the
// whole 508-byte data area (the text after the block's first four bytes, zeros after its end).
std::string DeletedModeText(const std::string& text) {
  std::string out;
  // A 600-byte text takes two rounds: the first keeps bytes 4 to 511, the second bytes 516 to 599
  // followed by 424 zeros, giving 1024 bytes in total.
  for (size_t from = 0; from < text.size(); from += 512) {
    // When the last block holds four bytes or fewer, nothing of the text is left in it. The test
    // on from + 4 also keeps substr from throwing for a start beyond the end.
    std::string area = from + 4 < text.size() ? text.substr(from + 4, 508) : std::string();
    area.resize(508, '\0');
    out += "xxxx" + area;
  }
  return out;
}

// A one-block chain holding text at offset at of f.
void PutChain(std::string& f, uint32_t at, const std::string& text) {
  // A block takes 528 bytes, a 16-byte header and 512 bytes of data. The file grows only if the
  // block would not fit.
  if (f.size() < at + 528) f.resize(at + 528, '\0');
  // The header is four words: the block's own offset, the size of the data area, the bytes in use,
  // and 0 because no further block follows.
  dbxtest::Put32(f, at, at);
  dbxtest::Put32(f, at + 4, 512);
  dbxtest::Put32(f, at + 8, static_cast<uint32_t>(text.size()));
  dbxtest::Put32(f, at + 12, 0);
  // The text must not exceed 512 bytes, or it would run over whatever lies behind the block.
  f.replace(at + 16, text.size(), text);
}

TEST_F(RecoveryTest, ScansGiveBackExactlyTheExpectedMessages) {
  const auto all = Generated(14);
  const auto some = Generated(14, 3);     // positions 3, 6, 9, 12 not in the index
  const auto gone = Generated(14, 0, 5);  // positions 5 and 10 deleted
  auto isUnindexed = [](const g::Message& m) { return m.unindexed; };
  auto any = [](const g::Message&) { return true; };
  auto live = [](const g::Message& m) { return !m.deleted; };
  // Deleted mode adds the deleted messages to the others, their "From" given back.
  std::vector<std::string> deletedTexts = TextsWhere(gone, live);
  for (const auto& m : gone)
    if (m.deleted) {
      std::string t = DeletedModeText(m.text);
      if (m.text.compare(0, 6, "From: ") == 0) t.replace(0, 4, "From");
      deletedTexts.push_back(t);
    }
  std::sort(deletedTexts.begin(), deletedTexts.end());

  // Two stored copies of one text, and one other message with the same sender and subject.
  g::Message twin = all[0];
  twin.index = 100;
  std::vector<g::Message> twins = {all[0], twin, all[1]};

  std::string chains(3 * 16384, '\0');
  const std::string first = "From: a@example.com\r\nSubject: at the block start\r\n\r\nbody\r\n";
  const std::string last = "From: b@example.com\r\nSubject: at the last word\r\n\r\nbody\r\n";
  PutChain(chains, 16384, first);
  PutChain(chains, 32764, last);

  struct Case {
    const char* Name;
    std::string Bytes;
    bool IgnoreValid, Deleted;
    std::vector<std::string> Expected;
    int64_t Found;  // before duplicates; -1: not checked
  };
  const std::vector<Case> cases = {
      {"all known", Store(all), true, false, {}, 0},
      {"without ignoring", Store(all), false, false, TextsWhere(all, any), -1},
      {"unindexed only", Store(some), true, false, TextsWhere(some, isUnindexed), 4},
      {"index destroyed", Store(all, {"wipe-index"}), true, false, TextsWhere(all, any), -1},
      {"header destroyed", Store(all, {"wipe-header"}), true, false, TextsWhere(all, any), -1},
      {"deleted not in normal mode", Store(gone), true, false, {}, 0},
      {"deleted not without ignoring", Store(gone), false, false, TextsWhere(gone, live), -1},
      {"deleted mode", Store(gone), false, true, deletedTexts, -1},
      {"ten bytes", std::string(10, '\0'), true, false, {}, 0},
      {"identical twins", Store(twins), false, false, TextsWhere({all[0], all[1]}, any), -1},
      {"block boundaries", chains, true, false, {first, last}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write("store.dbx", c.Bytes);
    const TRecoveryResult r = Scan(path, c.IgnoreValid, c.Deleted);
    EXPECT_EQ(r.Error, "");
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.FileSize, static_cast<int64_t>(c.Bytes.size()));
    EXPECT_EQ(r.BytesScanned, static_cast<int64_t>(c.Bytes.size() / 4 * 4));
    EXPECT_EQ(Texts(r), c.Expected);
    if (c.Found >= 0) {
      EXPECT_EQ(r.Found, c.Found);
    }
    EXPECT_TRUE(std::is_sorted(r.Messages.begin(), r.Messages.end(), RecoveredKeyLess));
  }
}

// A chain of blocks holding text at the offsets given (512 bytes each but the last).
void PutLongChain(std::string& f, const std::vector<uint32_t>& at, const std::string& text) {
  for (size_t i = 0; i < at.size(); ++i) {
    const std::string part = text.substr(i * 512, 512);
    if (f.size() < at[i] + 528) f.resize(at[i] + 528, '\0');
    dbxtest::Put32(f, at[i], at[i]);
    dbxtest::Put32(f, at[i] + 4, 512);
    dbxtest::Put32(f, at[i] + 8, static_cast<uint32_t>(part.size()));
    dbxtest::Put32(f, at[i] + 12, i + 1 < at.size() ? at[i + 1] : 0);
    f.replace(at[i] + 16, part.size(), part);
  }
}

// Only texts that begin with a header that parses are results: a header longer than four
// blocks is read to its end, a later block of a found chain that looks like a message (a
// forwarded mail starting at a block) is never one, a block of words is dropped and counted.
TEST_F(RecoveryTest, HeadersReadToTheirEndAndNoFragments) {
  std::string longHeader = "Return-Path: <a@example.com>\r\n";
  while (longHeader.size() < 5000)
    longHeader += "Received: from relay.example.net by mx.example.com; Mon, 1 Mar 2004\r\n";
  const std::string big = longHeader + "From: a@example.com\r\nSubject: long\r\n\r\nbody\r\n";
  // The forwarded mail begins exactly at the second block of its carrier.
  std::string carrier = "From: b@example.com\r\nSubject: carrier\r\n\r\n";
  carrier.resize(512, '.');
  carrier += "From: c@example.com\r\nSubject: forwarded\r\n\r\ninner\r\n";
  std::string f(64 * 1024, '\0');
  std::vector<uint32_t> bigBlocks;
  for (uint32_t i = 0; i * 512 < big.size(); ++i) bigBlocks.push_back(0x3000 + i * 528);
  PutLongChain(f, bigBlocks, big);
  // The carrier's second block lies before its first: the scan meets it first.
  PutLongChain(f, {0x9000, 0x8000}, carrier);
  PutChain(f, 0xA000, "just words, no header\r\nTo: not a header either\r\n");
  const std::string path = Write("store.dbx", f);
  const TRecoveryResult r = Scan(path, true, false);
  EXPECT_EQ(Texts(r), (std::vector<std::string>{carrier, big}));  // sorted
  EXPECT_GE(r.Dropped, 2);  // the forwarded block and the words
  EXPECT_EQ(r.Incomplete, 0);
}

TEST_F(RecoveryTest, IndexThatCannotBeReadIsReportedAndTheScanGoesOn) {
  const auto all = Generated(6);
  const TRecoveryResult whole = Scan(Write("a.dbx", Store(all)), true, false);
  EXPECT_EQ(whole.IndexError, "");
  EXPECT_GT(whole.KnownOffsets, 6);
  // An unreadable index goes into IndexError and leaves Error for failures of the scan itself.
  // With no known offsets there is nothing to ignore, so all six messages are listed although
  // ignoring is on.
  const TRecoveryResult broken = Scan(Write("b.dbx", Store(all, {"wipe-index"})), true, false);
  EXPECT_NE(broken.IndexError, "");
  EXPECT_EQ(broken.KnownOffsets, 0);
  EXPECT_EQ(broken.Messages.size(), 6u);
}

TEST_F(RecoveryTest, CandidateRecordsFlagsAndDecodedNames) {
  std::string f(4096, '\0');
  PutChain(f, 1024,
           "Return-Path: <x@y>\r\nReply-To: r@y\r\nFrom: =?iso-8859-1?Q?J=F6rg?= <j@y>\r\n"
           "Subject: =?utf-8?B?w6l0w6k=?= news\r\n\r\nbody\r\n");
  PutChain(f, 2048, "Just some words\r\nand more words\r\n");
  TDBXMemoryStream s(f);
  const TRecoveredMessage m = TestRecoveryCandidate(s, 1024, false);
  EXPECT_EQ(m.Offset, 1024);
  EXPECT_GT(m.Length, 0);
  EXPECT_TRUE(m.HasFrom && m.HasSubject && m.HasReturnPath && m.HasReplyTo);
  EXPECT_FALSE(m.HasTo || m.HasReceived);
  // The encoded word holds the Latin-1 byte F6, which comes out as the UTF-8 pair C3 B6.
  EXPECT_EQ(m.From, "J\xC3\xB6rg <j@y>");
  EXPECT_EQ(m.Subject, "\xC3\xA9t\xC3\xA9 news");
  // The offset closes the key as eight hex digits, 1024 being 0x400. Messages with equal sender
  // and subject therefore still have different keys.
  EXPECT_EQ(m.Key(), m.From + m.Subject + "00000400");

  // A readable chain without any known header line gives no flag.
  EXPECT_FALSE(TestRecoveryCandidate(s, 2048, false).AnyFlag());
  // The word at 1000 is zero and not the block's own offset. The result still carries the offset
  // asked for, with a length of 0.
  const TRecoveredMessage bad = TestRecoveryCandidate(s, 1000, false);  // not a block
  EXPECT_EQ(bad.Offset, 1000);
  EXPECT_EQ(bad.Length, 0);
  EXPECT_EQ(TestRecoveryCandidate(s, 1024, true).Length, 0);  // size 512 is not a freed block
}

TEST_F(RecoveryTest, DuplicatesOfTheSameSenderAndSubject) {
  // Neighbours with equal sender and subject: identical texts keep one, a text inside a longer
  // one goes, two different texts both stay.
  std::string f(16384, '\0');
  const std::string head = "From: a@b\r\nSubject: s\r\n\r\n";
  PutChain(f, 1024, head + "one");
  PutChain(f, 2048, head + "one");
  PutChain(f, 3072, head + "one and more");
  PutChain(f, 4096, head + "two");
  PutChain(f, 5120, head + "three");
  TDBXMemoryStream s(f);
  std::vector<TRecoveredMessage> list;
  for (uint32_t at : {1024u, 2048u, 3072u, 4096u, 5120u})
    list.push_back(TestRecoveryCandidate(s, at, false));
  TRecoveredMessage none;  // no flag: never listed
  none.Offset = 8192;
  list.push_back(none);
  ListRecovered(list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(RemoveRecoveredDuplicates(list, s, nullptr), 2);
  std::vector<int32_t> offsets;
  for (const auto& m : list) offsets.push_back(m.Offset);
  EXPECT_EQ(offsets, (std::vector<int32_t>{3072, 4096, 5120}));
}

TEST_F(RecoveryTest, SaveContinuesPastExistingNamesAndSkipsUnreadableChains) {
  const auto all = Generated(3);
  const std::string path = Write("store.dbx", Store(all, {"wipe-index"}));
  TRecoveryResult r = Scan(path, true, false);
  ASSERT_EQ(r.Messages.size(), 3u);
  TRecoveredMessage unreadable = r.Messages[1];
  unreadable.Offset = 0x24BC;  // no chain there
  r.Messages.insert(r.Messages.begin() + 1, unreadable);

  const fs::path out = Dir / "out";
  fs::create_directories(out);
  g::WriteFileBytes((out / "0.eml").string(), "mine");
  fs::create_symlink(out / "nowhere", out / "2.eml");  // a dangling link is a name in use

  const TRecoverySaveResult s = SaveRecovered(path, r.Messages, out.string(), Sink);
  EXPECT_EQ(s.Saved, 3);
  EXPECT_EQ(s.Skipped, 1);
  ASSERT_EQ(s.Problems.size(), 1u);
  EXPECT_NE(s.Problems[0].find("Message has an invalid begin address !"), std::string::npos);
  const std::vector<std::string> expected = {(out / "1.eml").string(), (out / "3.eml").string(),
                                             (out / "4.eml").string()};
  EXPECT_EQ(s.Files, expected);
  EXPECT_EQ(g::ReadFileBytes((out / "0.eml").string()), "mine");
  EXPECT_FALSE(fs::exists(out / "nowhere"));
  EXPECT_FALSE(fs::exists(out / "5.eml"));
  std::vector<std::string> saved;
  for (const auto& file : s.Files) saved.push_back(g::ReadFileBytes(file));
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, TextsWhere(all, [](const g::Message&) { return true; }));
}

TEST_F(RecoveryTest, ReadingErrorsAndCancel) {
  // Each message needs at least one 528-byte block, so forty take more than 21,000 bytes. The
  // store is thus longer than the 16384 bytes after which the cancel is expected to stop the scan.
  const std::string path = Write("store.dbx", Store(Generated(40), {"wipe-index"}));
  try {
    ReadRecoveredText(path, 0x24BC, false);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Message has an invalid begin address !");
  }
  EXPECT_THROW(ReadRecoveredText((Dir / "missing.dbx").string(), 0x24BC, false), EFOpenError);
  // Reading a missing file throws, while scanning one returns normally with the reason in Error.
  EXPECT_NE(Scan((Dir / "missing.dbx").string(), true, false).Error, "");

  // A cancel at the first progress of the file scan stops after the first block.
  TRecoveryOptions o;
  o.FileName = path;
  // The request goes to the token of the same sink that is handed to the scan. Progress from other
  // phases is passed over, because a cancel there would come before the file scan has counted any
  // bytes.
  o.OnProgress = [&](const TRecoveryProgress& p) {
    if (p.Phase == TRecoveryPhase::rpParsing) Sink.Token.Request();
  };
  const TRecoveryResult r = RunRecoveryScan(o, Sink);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(r.BytesScanned, 16384);
  EXPECT_EQ(r.Error, "");
}

TEST(RecoveryTexts, TheShownTexts) {
  EXPECT_EQ(RecoveryCheckingText(3, 20), "Checking valid message 3 of 20  ");
  // The speed is given in bytes per second and shown divided by 1024. With the second argument
  // true it has one decimal, so 1536 gives 1.5. The trailing blanks belong to the text.
  EXPECT_EQ(RecoverySpeedText(2048.0 * 1024), "Parsing speed : 2048 kb/s    ");
  EXPECT_EQ(RecoverySpeedText(1536.0, true), "Parsing speed : 1.5 kb/s    ");
  EXPECT_EQ(RecoveryFoundText(0), "Found messages : 0   ");
  // The added part is 52428 bytes, a twentieth of a megabyte, and shows up as .05.
  EXPECT_EQ(RecoveryFileSizeText(186 * 1024 * 1024 + 5 * 1024 * 1024 / 100),
            "File size : 186.05 MB");
  // 3725.4 seconds are 3600 + 2 * 60 + 5, with the fraction dropped.
  EXPECT_EQ(RecoveryTimeText(3725.4), "01:02:05");
}

}  // namespace
}  // namespace corvana
