/*
 * Drives a mail message object through its lazy parsing: no parsed form until GetMime() is called,
 * the same object on later calls, and none after the record is replaced or cleared. Each test
 * writes a one-message store to a temporary file, opens it and hands the parser's record to the
 * message. The store is declared before the message and so is destroyed after it, which keeps the
 * record alive for as long as it is used.
 */
#include "archive/mailmessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbxwriter.h"
#include "store/dbx.h"

using namespace corvana;

namespace {

// A store of one message, opened; the record belongs to the parser.
struct OneMessageStore {
  std::string path;
  TMessageParser parser;
  explicit OneMessageStore(const std::string& name) {
    gen::Message m = gen::MessageFromRaw(
        "From: a@example.com\r\nSubject: Hello\r\nContent-Type: text/plain\r\n\r\nBody\r\n");
    m.flags = 1u | gen::kMsgFlagRead;
    gen::StoreOptions o;
    path = (std::filesystem::temp_directory_path() / name).string();
    gen::WriteFileBytes(path, gen::BuildMessageStore({m}, o));
    parser.Open(path);
  }
  ~OneMessageStore() { std::filesystem::remove(path); }
  TCustomMessageRec* Record() { return parser.Messages().Message(0); }
};

}  // namespace

TEST(MailMessage, ParsesOnFirstUseAndFreesWhenLeft) {
  OneMessageStore store("mailmessage-test-a.dbx");
  TMailMessage mm;
  EXPECT_EQ(mm.GetMime(), nullptr);  // no record, nothing to parse

  mm.SetRecord(store.Record());
  EXPECT_EQ(mm.Mime(), nullptr);  // not parsed before it is needed
  TMimeMsg* mime = mm.GetMime();
  ASSERT_NE(mime, nullptr);
  EXPECT_EQ(mime->Header.Values("subject"), "Hello");
  EXPECT_EQ(mm.GetMime(), mime);  // parsed once

  // Both calls to Record() ask for index 0, so setting the record of the same message again is
  // enough to drop the parsed form.
  mm.SetRecord(store.Record());
  EXPECT_EQ(mm.Mime(), nullptr);  // a new record frees the parsed message
  mm.GetMime();
  mm.Clear();
  EXPECT_EQ(mm.Mime(), nullptr);
  EXPECT_EQ(mm.Record(), nullptr);
}

TEST(MailMessage, ActiveIsKeptAcrossRecordsAndParsing) {
  OneMessageStore store("mailmessage-test-b.dbx");
  TMailMessage mm;
  EXPECT_FALSE(mm.Active());
  mm.SetActive(true);
  mm.SetRecord(store.Record());
  ASSERT_NE(mm.GetMime(), nullptr);
  EXPECT_TRUE(mm.Active());
  mm.Clear();
  EXPECT_TRUE(mm.Active());
  mm.SetActive(false);
  EXPECT_FALSE(mm.Active());
}
