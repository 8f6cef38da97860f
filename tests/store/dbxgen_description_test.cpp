// The dbxgen description format: stores described in text, built, and read back by the reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dbxwriter.h"
#include "store/dbx.h"

namespace corvana {
namespace {

namespace g = corvana::gen;
namespace fs = std::filesystem;

// Runs description text through the writer and reads the result back with the store parsers. The
// fixture supplies a scratch directory for mail files that a description names and for the stores
// written from it. ParseDescription turns the text into store descriptions, which WriteStores puts
// on disk or BuildStore returns as bytes. The damage and error cases work in memory and leave the
// directory unused.
class DbxgenDescription : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so TearDown has to empty it.
    dir_ = fs::temp_directory_path() / ("dbxgen_desc_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "mails");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(DbxgenDescription, IdentityWithFoldersGeneratedAndGivenMessages) {
  g::WriteFileBytes(
      (dir_ / "mails" / "one.eml").string(),
      "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Hello\r\n"
      "Date: Tue, 6 Jan 2004 10:00:00 +0000\r\nMessage-ID: <one@example.com>\r\n\r\nHi\r\n");
  // In a raw string the backslashes reach the description parser untouched, so it is the parser
  // that must turn nine\x21 into "nine!" and \r\n into line ends.
  const std::string text = R"(# an identity folder
[store]
file = Folders.dbx
kind = folders
[folder]
id = 1
name = Local Folders
flags = 0x19
[folder]
id = 4
parent = 1
name = "  Inbox  "
file = Inbox.dbx
flags = 1
messages = 4
special = 1

[store]
file = Inbox.dbx
folder-name = Inbox
special-folder = 1
seed = 7
[generate]
count = 2
thread-length = 2
[message]
subject = set before the mail file, kept
eml = mails/one.eml
no-sender-address = 1
field = 9:text:nine\x21
[message]
text = "Subject: x\r\n\r\nshort"
repeat = 2
index = 0x10
sent = 2004-01-02 03:04:05
flags = 0x880
)";
  const auto stores = g::ParseDescription(text, dir_.string());
  ASSERT_EQ(stores.size(), 2u);
  const auto paths = g::WriteStores(stores, (dir_ / "out").string());
  ASSERT_EQ(paths.size(), 2u);

  TFolderParser fp;
  fp.Open(paths[0]);
  // Only Local Folders is at the top: Inbox names parent 1 and hangs below it.
  ASSERT_EQ(fp.Folders().Count(), 1);
  const TCustomFolderRec& inbox = *fp.Folders().Folder(0)->SubFolders().Folder(0);
  EXPECT_EQ(inbox.Data.Name, "  Inbox  ");
  EXPECT_EQ(inbox.Data.FileName, "Inbox.dbx");
  // Comes from the messages key and is not counted from Inbox.dbx, which holds 5.
  EXPECT_EQ(inbox.Data.MessageCount, 4);

  TMessageParser mp;
  mp.Open(paths[1]);
  EXPECT_EQ(mp.GetSpecialFolder(), 1);
  TMessageList& list = mp.Messages();
  // 2 generated, 1 from the mail file and 2 from repeat = 2.
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Message(1)->Data.ReferenceIds, list.Message(0)->Data.MessageId);
  const TCustomMessageRec& one = *list.Message(2);
  EXPECT_EQ(one.Data.Subject, "set before the mail file, kept");
  EXPECT_EQ(one.Data.SenderName, "Ann");
  // The mail has an address in From, but no-sender-address leaves field 14 out of the record.
  EXPECT_FALSE(one.FieldPresent(14));
  EXPECT_EQ(one.Data.Text9, "nine!");
  EXPECT_EQ(one.Data.MessageId, "<one@example.com>");
  EXPECT_EQ(one.Data.SentTime, g::FileTimeFromUtc(2004, 1, 6, 10));
  for (int i : {3, 4}) {
    const TCustomMessageRec& m = *list.Message(i);
    EXPECT_EQ(list.Message(i)->Content(), "Subject: x\r\n\r\nshort");
    // Both copies keep the given 0x10 instead of an index taken from their position.
    EXPECT_EQ(m.Data.Index, 16);
    EXPECT_EQ(m.Data.SentTime, g::FileTimeFromUtc(2004, 1, 2, 3, 4, 5));
    EXPECT_TRUE(m.InState(kMsgStateThreadByReferences));
  }
  // The same description gives the same bytes.
  EXPECT_EQ(g::BuildStore(stores[1]), g::BuildStore(g::ParseDescription(text, dir_.string())[1]));
}

TEST_F(DbxgenDescription, DamageKeysAndErrors) {
  const auto stores = g::ParseDescription(
      "[store]\nkind = msn-messages\ndamage = break-record:1\n[generate]\ncount = 3\n");
  g::Layout layout;
  const std::string bytes = g::BuildStore(stores[0], &layout);
  TMessageParser p;
  p.OpenStream(std::make_shared<TDBXMemoryStream>(bytes));
  EXPECT_EQ(p.Messages().Count(), 2);  // the broken record is left out and noted
  ASSERT_EQ(p.ReadErrors().size(), 1u);
  // Damage positions count from 0, so break-record:1 hits the second of the three records.
  EXPECT_EQ(p.ReadErrors()[0].Offset, layout.recordOffsets[1]);
  EXPECT_EQ(p.ReadErrors()[0].Message, "Invalid header offset !");

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"[store]\nkind = pst\n", "description:2: unknown kind 'pst'"},
      {"[store]\n[message]\nfield = 200:direct:1\n",
       "description:3: field id out of 0-127: '200:direct:1'"},
      {"[store]\ndamage = loop-chain\n",
       "description:2: damage 'loop-chain': wrong number of values"},
      {"count = 3\n", "description:1: key outside a section"},
      {"[store]\n[generate]\ncount = many\n", "description:3: not a number: 'many'"},
      {"[shelf]\n", "description:1: unknown section [shelf]"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      g::ParseDescription(b.text);
      // FAIL returns from the test, so the cases after a wrongly accepted text do not run.
      FAIL() << "parsed";
    } catch (const std::exception& e) {
      // Both sides are C strings; EXPECT_EQ would compare the pointers, not the text.
      EXPECT_STREQ(e.what(), b.error);
    }
  }
}

}  // namespace
}  // namespace corvana
