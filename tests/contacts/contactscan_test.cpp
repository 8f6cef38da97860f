// The contact scan over generated stores: how each message is classed, which pairs it adds,
// and how the scan behaves with a filter, a cancel, a missing or a broken store.
#include "contacts/contactscan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "contacts/contactops.h"
#include "dbxwriter.h"
#include "recordingsink.h"
#include "store/dbxrecords.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

// Message flags of the store that give the state bits the scan reads.
constexpr uint32_t kWrittenByMe = 1u << 0;  // state bit 0
constexpr uint32_t kNews = 1u << 11;        // state bit 7
constexpr uint32_t kReceived = 1u << 17;    // state bit 13

g::Message Msg(uint32_t flags, const std::string& sender, const std::string& names,
               const std::string& addresses, const std::string& text = {}) {
  g::Message m;
  m.text = text.empty() ? "From: " + sender + "\r\nSubject: hello\r\n\r\nbody\r\n" : text;
  m.flags = flags;
  m.subject = "hello";
  m.senderName = sender;
  m.senderAddress = sender + "@example.org";
  m.receiverNames = names;
  m.receiverAddresses = addresses;
  m.receivedTime = g::FileTimeFromUtc(2005, 3, 4, 12);
  return m;
}

// A header whose "Received:" line starts after the first four blocks (2048 bytes).
std::string LateReceivedText() {
  return "From: frank\r\nX-Pad: " + std::string(2100, 'x') +
         "\r\nReceived: from relay\r\nSubject: s\r\n\r\nbody\r\n";
}

class ContactScanTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("contactscan_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  std::string Store(const std::string& name, const std::vector<g::Message>& messages) {
    const std::string path = (tmp_ / name).string();
    g::WriteFileBytes(path, g::BuildMessageStore(messages, {}));
    return path;
  }
  // One store holding one message per classification case.
  std::string CaseStore() {
    return Store(
        "Inbox.dbx",
        {Msg(kReceived, "alice", "Me Myself", "me@example.org"),
         Msg(kWrittenByMe, "me", "Bob Jones;Carl Smith", "bob@x.org;carl@x.org"),
         Msg(kReceived, "dave", "P One;P Two", "p1@x.org;p2@x.org;p3@x.org"),
         Msg(kWrittenByMe, "eve", "", "", "Return-Path: <eve>\r\nRECEIVED: from a\r\n\r\nbody\r\n"),
         Msg(kWrittenByMe, "frank", "", "", LateReceivedText()), Msg(0, "gina", "", ""),
         Msg(kNews, "hank", "Ivy Green", "ivy@x.org")});
  }
  static std::map<std::string, uint8_t> FlagsByAddress(const TAddressBook& book) {
    std::map<std::string, uint8_t> out;
    for (int i = 0; i < book.Count(); ++i)
      for (const TAddressBookEntry& e : book.Contact(i)->Entries()) out[e.Address] |= e.Flags;
    return out;
  }
  static size_t EntryCount(const TAddressBook& book) {
    size_t n = 0;
    for (int i = 0; i < book.Count(); ++i) n += book.Contact(i)->Entries().size();
    return n;
  }

  fs::path tmp_;
};

TEST_F(ContactScanTest, ClassesAndFlagsOfEachMessage) {
  const std::string store = CaseStore();
  TContactScanInput in;
  in.StoreFile = store;
  test::TRecordingSink sink;
  TContactScanResult r = ScanContacts(std::move(in), sink);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.MessagesScanned, 7);
  TAddressBook book;
  ApplyContactSightings(book, r.Sightings);

  const struct {
    const char* Address;
    uint8_t Flags;  // 0: must not be in the book
  } cases[] = {
      {"alice@example.org", efReceivedSender},  // bit 13 decides
      {"me@example.org", efReceivedRecipient | efSentSender},
      {"bob@x.org", efSentRecipient},  // bit 0, no "Received:" line
      {"carl@x.org", efSentRecipient},
      {"dave@example.org", efReceivedSender},  // two names, three addresses: sender only
      {"p1@x.org", 0},
      {"p3@x.org", 0},
      {"eve@example.org", efReceivedSender},   // "Received:" in the head, any case
      {"frank@example.org", efSentSender},     // "Received:" beyond 2048 bytes
      {"gina@example.org", efReceivedSender},  // no bit at all: received
      {"hank@example.org", efNewsSender},
      {"ivy@x.org", efNewsRecipient},
  };
  const auto flags = FlagsByAddress(book);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    auto it = flags.find(c.Address);
    if (c.Flags == 0) {
      EXPECT_EQ(it, flags.end());
    } else {
      ASSERT_NE(it, flags.end());
      EXPECT_EQ(it->second, c.Flags);
    }
  }
  // Only the four messages without bit 7 or 13 were read, and never past four blocks.
  EXPECT_EQ(r.MessagesRead, 4);
  EXPECT_EQ(r.MaxBlocksRead, kClassifyBlocks);
  EXPECT_GT(book.FindByAddress("alice@example.org")->Entries()[0].LastDate, 0);

  // "Received / sent by me only" drops the newsgroup contacts.
  std::vector<TContactListItem> listed;
  book.Reindex();
  book.FillContactList(listed, nullptr, 0, 0.0, CorrespondenceCallback(true), "", false);
  std::vector<TContact*> contacts;
  for (auto& item : listed) contacts.push_back(item.Contact);
  EXPECT_EQ(std::count(contacts.begin(), contacts.end(), book.FindByAddress("hank@example.org")),
            0);
  EXPECT_EQ(std::count(contacts.begin(), contacts.end(), book.FindByAddress("ivy@x.org")), 0);
  EXPECT_EQ(std::count(contacts.begin(), contacts.end(), book.FindByAddress("bob@x.org")), 1);

  // A second scan of the same store adds no entry.
  const size_t before = EntryCount(book);
  TContactScanInput again;
  again.StoreFile = store;
  ApplyContactSightings(book, ScanContacts(std::move(again), sink).Sightings);
  EXPECT_EQ(EntryCount(book), before);
  EXPECT_EQ(FlagsByAddress(book), flags);
}

TEST_F(ContactScanTest, FilterHookKeepsRejectedMessagesOut) {
  TContactScanInput in;
  in.StoreFile = CaseStore();
  in.Filter = [](TDBXRecord& record, bool& accept) {
    auto* m = dynamic_cast<TCustomMessageRec*>(&record);
    accept = m && m->Data.SenderName == "dave";
  };
  test::TRecordingSink sink;
  TAddressBook book;
  ApplyContactSightings(book, ScanContacts(std::move(in), sink).Sightings);
  const auto flags = FlagsByAddress(book);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags.begin()->first, "dave@example.org");
}

TEST_F(ContactScanTest, FolderTreeMissingBrokenAndCancelled) {
  const std::string inbox = Store("Inbox.dbx", {Msg(kReceived, "alice", "", "")});
  const std::string deep = Store("Deep.dbx", {Msg(kReceived, "dora", "", "")});
  const std::string late = Store("Late.dbx", {Msg(kReceived, "lena", "", "")});
  const std::string broken = (tmp_ / "Broken.dbx").string();
  g::WriteFileBytes(broken, std::string(4096, 'z'));

  auto tree = [&](const std::string& third) {
    TContactScanInput in;
    in.FolderListOpen = true;
    TContactScanFolder a{"Inbox", inbox, {}};
    // A folder whose store file is missing is skipped; its sub-folders are not.
    a.SubFolders.push_back({"Gone", (tmp_ / "Gone.dbx").string(), {{"Deep", deep, {}}}});
    in.Folders = {a, {"Third", third, {}}, {"Late", late, {}}};
    in.CountingBook = std::make_unique<TAddressBook>();
    return in;
  };
  auto addresses = [](const TContactScanResult& r) {
    std::vector<std::string> out;
    for (const auto& s : r.Sightings) out.push_back(s.Address);
    return out;
  };

  {
    test::TRecordingSink sink;
    TContactScanResult r = ScanContacts(tree(inbox), sink);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(addresses(r), (std::vector<std::string>{"alice@example.org", "dora@example.org",
                                                      "alice@example.org", "lena@example.org"}));
    // The running count comes from the counting book: two contacts when "Late" starts.
    bool sawCount = false;
    for (const auto& p : sink.Progresses) {
      EXPECT_EQ(p.Caption, kContactScanCaption);
      if (p.Line1 == "Late" && p.Line2 == "2 contacts") sawCount = true;
    }
    EXPECT_TRUE(sawCount);
  }
  {
    // A store that cannot be read is skipped and counted; the folders after it are scanned.
    test::TRecordingSink sink;
    TContactScanResult r = ScanContacts(tree(broken), sink);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.UnreadableStores, 1);
    EXPECT_EQ(r.FirstUnreadableStore, broken);
    EXPECT_EQ(addresses(r), (std::vector<std::string>{"alice@example.org", "dora@example.org",
                                                      "lena@example.org"}));
  }
  {
    // A message whose text cannot be read (its chain is cut) is skipped and counted; the
    // messages after it are read. The store file is found whatever the case of its name.
    g::StoreSpec spec;
    spec.messages = {Msg(0, "ann", "", ""), Msg(0, "bob", "", ""), Msg(0, "cid", "", "")};
    spec.damages = {"break-block:1"};
    const std::string cut = (tmp_ / "CUT.DBX").string();
    g::WriteFileBytes(cut, g::BuildStore(spec));
    TContactScanInput in;
    in.FolderListOpen = true;
    in.Folders = {{"Cut", (tmp_ / "Cut.dbx").string(), {}}};
    test::TRecordingSink sink;
    TContactScanResult r = ScanContacts(std::move(in), sink);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.UnreadableMessages, 1);
    EXPECT_EQ(r.FirstUnreadableStore, cut);
    EXPECT_EQ(addresses(r), (std::vector<std::string>{"ann@example.org", "cid@example.org"}));
  }
  {
    // Cancelled when the third folder starts: nothing of it or of the later folders is read.
    test::TRecordingSink sink;
    sink.OnProgress = [&](const TJobProgress& p) {
      if (p.Line1 == "Third") sink.Token.Request();
    };
    TContactScanResult r = ScanContacts(tree(late), sink);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(addresses(r), (std::vector<std::string>{"alice@example.org", "dora@example.org"}));
    TAddressBook book;
    ApplyContactSightings(book, r.Sightings);
    EXPECT_EQ(book.Count(), 2);
  }
}

}  // namespace
