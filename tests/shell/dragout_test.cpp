/*
 * Follows message texts out of a store, either as one .eml file per message for a drag or as a
 * single merged document. File names and the emptying of the drag folder are tested on their own.
 * For the rest, the fixture writes a store with three messages and notes where each record lies;
 * those offsets go into the items that TDragWriter writes out, or through TStoreTextReader into
 * MergeMessages. A recording sink keeps the progress reports so that they can be counted and
 * compared.
 */
#include "shell/dragout.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/merge.h"
#include "dbxwriter.h"
#include "platform/error.h"
#include "recordingsink.h"
#include "store/dbxlists.h"
#include "store/dbxrecords.h"
#include "store/sources.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
namespace g = corvana::gen;

// Binary mode keeps CR LF and bare LF distinct in comparisons. A file that cannot be opened reads
// as an empty string, so tests that care about existence check it separately.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The limit covers the subject and the digits of the offset, but not the blank, the parentheses or
// ".eml". With a limit of 20 and offset 123, 17 characters of subject remain; with a limit of 3
// and offset 123456, none do. The offset itself is not shortened, as it keeps messages with equal
// subjects apart.
TEST(DragFileName, ReplacesCutsAndJoinsSpaces) {
  struct Case {
    std::string subject;
    uint32_t offset;
    int maxLength;
    int codePage;
    std::string name;
  } cases[] = {
      {"Re: Invoice 3/2004", 123456, 90, 1252, "Re_ Invoice 3_2004 (123456).eml"},
      {"Re: Invoice 3/2004", 654321, 90, 1252, "Re_ Invoice 3_2004 (654321).eml"},
      {"a\"*<>?|;b", 1, 90, 1252, "a_______b (1).eml"},
      {".hidden\\dir\\x", 5, 90, 1252, "_hidden_dir_x (5).eml"},
      {"\ttab\x01", 7, 90, 1252, "_tab_ (7).eml"},
      {"a  b   c ", 2, 90, 1252, "a b  c (2).eml"},  // pairs in one pass; trailing blank
      {"recreated", 0, 90, 1252, "recreated (0).eml"},
      {std::string(200, 'a'), 123, 20, 1252, std::string(17, 'a') + " (123).eml"},
      {"x", 123456, 3, 1252, " (123456).eml"},  // no room left for the subject
      // decoded before the cut, which counts characters and never splits one
      {"\xCF\xF0\xE8\xE2\xE5\xF2", 1, 4, 1251, "\xD0\x9F\xD1\x80\xD0\xB8 (1).eml"},
      {"caf\xE9", 9, 90, 1252, "caf\xC3\xA9 (9).eml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DragFileName(c.subject, c.offset, c.maxLength, c.codePage), c.name) << c.subject;
}

TEST(DragFileName, PathStaysWithinTheBudgetOfTheFolder) {
  const std::string folder = "/tmp/corvana-1000/drag/";
  const std::string path = DragFilePath(folder, std::string(200, 's'), 4242, 1252);
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  // The sum is 23 characters of folder, 70 of subject, 7 for " (4242)" and 4 for ".eml".
  EXPECT_EQ(path.size(), 104u);  // 100 plus the separators and ".eml" outside the budget
  EXPECT_EQ(path.substr(path.size() - 12), "s (4242).eml");
}

TEST(PrepareDragFolder, EmptiesTheFolderWithoutFollowingLinks) {
  const std::string folder = PrepareDragFolder();
  ASSERT_EQ(folder.back(), '/');
  // The path ends in "drag/", five characters, and the word does not occur earlier in it.
  EXPECT_EQ(folder.find("drag"), folder.size() - 5);
  // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/dragout-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string outside = std::string(tmpl) + "/keep.txt";
  std::ofstream(outside) << "keep";
  std::ofstream(folder + "old.eml") << "old";
  // The link leads to a directory with a file in it. Emptying the folder must remove the link
  // itself; following it would delete keep.txt.
  fs::create_symlink(tmpl, folder + "link");
  EXPECT_EQ(PrepareDragFolder(), folder);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(ReadBytes(outside), "keep");
  fs::remove_all(tmpl);
}

// Supplies a store of three messages. The vectors share one index: entry i of each belongs to the
// message with subject "S" followed by i + 1.
class DragAndMergeFromStore : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dragout-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
    store_ = dir_ + "Inbox.dbx";
    // The texts are chosen for what a copy could spoil: the second has windows-1251 bytes, the
    // third mixes CR LF with bare LF.
    texts_ = {
        "Subject: One\r\n\r\nfirst body\r\n",
        "Subject: Two\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n"
        "\xCF\xF0\xE8\xE2\xE5\xF2\r\n",
        "Subject: Three\r\n\r\nbare LF\nkept\n",
    };
    std::vector<g::Message> msgs;
    int day = 1;
    for (const std::string& text : texts_) {
      g::Message m;
      m.text = text;
      m.subject = m.sortSubject = "S" + std::to_string(day);
      // The day advances only here, after the subject has used it, so S1 to S3 are sent on days 1
      // to 3.
      m.sentTime = g::FileTimeFromUtc(2004, 1, day++);
      msgs.push_back(m);
    }
    g::WriteFileBytes(store_, g::BuildMessageStore(msgs, {}));
    TMessageSource source;
    source.SetFileName(store_);
    source.Open();
    ASSERT_EQ(source.Messages()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      const std::string subject = "S" + std::to_string(i + 1);
      // Looking up by subject keeps offsets_[i] paired with texts_[i] whatever order the list has.
      TCustomMessageRec* rec =
          FindWithChildren(*source.Messages(),
                           [&](const TCustomMessageRec& m) { return m.Data.Subject == subject; });
      ASSERT_NE(rec, nullptr) << subject;
      // The record offset is what a reader needs to find the message, while the body offset only
      // serves as the number in the file name. The values are copied because the source is gone
      // once SetUp returns.
      offsets_.push_back(rec->Offset());
      bodyOffsets_.push_back(static_cast<uint32_t>(rec->Data.BodyOffset));
      subjects_.push_back(rec->Data.Subject);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, store_;
  std::vector<std::string> texts_, subjects_;
  std::vector<uint32_t> offsets_, bodyOffsets_;
};

TEST_F(DragAndMergeFromStore, DragWriterWritesRawTextsOnceWhenAsked) {
  const std::string folder = dir_ + "drag/";
  fs::create_directories(folder);
  std::vector<TDragItem> items;
  for (size_t i = 0; i < 3; ++i)
    items.push_back({DragFilePath(folder, subjects_[i], bodyOffsets_[i], 1252), store_, offsets_[i],
                     false, subjects_[i]});
  // A recreated message has no text in any store, so its store name is empty and its offset 0; it
  // still yields a file, an empty one.
  items.push_back({DragFilePath(folder, "Re: recreated", 0, 1252), "", 0, true, "Re: recreated"});
  TDragWriter writer(items, 1252);
  EXPECT_FALSE(writer.Written());
  EXPECT_TRUE(fs::is_empty(folder));  // names announced, nothing written

  test::TRecordingSink sink;
  writer.WriteAll(sink);
  EXPECT_TRUE(writer.Written());
  // The files are byte-for-byte copies: neither the charset nor the line ends are converted.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(items[i].Path), texts_[i]) << i;
  EXPECT_EQ(folder + "Re_ recreated (0).eml", items[3].Path);
  EXPECT_TRUE(fs::exists(items[3].Path));
  EXPECT_EQ(fs::file_size(items[3].Path), 0u);

  // One report comes before the messages, one for each of the four items and one at the end.
  // Report 2 is the second message, with one of four done: 1000 × 1 / 4 = 250.
  ASSERT_EQ(sink.Progresses.size(), 6u);
  EXPECT_EQ(sink.Progresses[0].Caption, " Preparing drag and drop... ");
  EXPECT_EQ(sink.Progresses[0].Line1, "---");
  EXPECT_EQ(sink.Progresses[2].Line1, "S2");
  EXPECT_EQ(sink.Progresses[2].Line2, "Message 2 out of 4");
  EXPECT_EQ(sink.Progresses[2].Position, 250);
  EXPECT_EQ(sink.Progresses[5].Caption, " Sending to destination, please wait... ");

  // A target that asks again gets the same files, not written again.
  std::ofstream(items[0].Path, std::ios::trunc) << "copied by the target";
  writer.WriteAll(sink);
  EXPECT_EQ(sink.Progresses.size(), 6u);
  EXPECT_EQ(ReadBytes(items[0].Path), "copied by the target");
}

TEST_F(DragAndMergeFromStore, DragWriterStopsAtAnUnreadableMessage) {
  const std::string folder = dir_;
  std::vector<TDragItem> items = {
      {folder + "a.eml", store_, offsets_[0], false, "a"},
      {folder + "b.eml", store_, offsets_[1] + 1, false, "b"},  // no record there
      {folder + "c.eml", store_, offsets_[2], false, "c"},
  };
  TDragWriter writer(items, 1252);
  test::TRecordingSink sink;
  // Items are written in order and the first failure ends the run, so a.eml stays, b.eml is not
  // left behind half written and c.eml is not begun. Written stays false.
  EXPECT_THROW(writer.WriteAll(sink), Exception);
  EXPECT_FALSE(writer.Written());
  EXPECT_EQ(ReadBytes(folder + "a.eml"), texts_[0]);
  EXPECT_FALSE(fs::exists(folder + "b.eml"));
  EXPECT_FALSE(fs::exists(folder + "c.eml"));
  EXPECT_THROW(TStoreTextReader().Read(dir_ + "missing.dbx", offsets_[0]), std::exception);
}

TEST_F(DragAndMergeFromStore, MergeReadsTheMessagesFromTheStore) {
  // The test does not create this folder; the merge has to.
  const std::string folder = dir_ + "merge/";
  std::vector<TMergeItem> items;
  for (int i = 0; i < 3; ++i) items.push_back({store_, offsets_[static_cast<size_t>(i)], i + 1});
  TStoreTextReader reader;
  test::TRecordingSink sink;
  // MergeMessages gets each text through this callback, so the same reader serves all three items.
  const TMergeResult r = MergeMessages(items, folder, sink, [&](const TMergeItem& item) {
    return reader.Read(item.StoreFile, item.Offset);
  });
  ASSERT_FALSE(r.Failed) << r.Message;
  EXPECT_EQ(r.Pages, 3);
  const std::string doc = ReadBytes(r.File);
  const size_t one = doc.find("first body");
  // This is Привет in UTF-8, so unlike the drag, the merge decodes the text by its declared
  // charset.
  const size_t two = doc.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  const size_t three = doc.find("bare LF\nkept");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(three, std::string::npos);
  // The document keeps the order of the items.
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "mergedmails.htm");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvana
