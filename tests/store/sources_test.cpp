// Folder and message sources and the message source set.
#include "store/sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "dbxwriter.h"
#include "store/identities.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

const std::string kFixtureDir = std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/";
const std::string kRegDir = std::string(CORVANA_TESTDATA_DIR) + "/registry/";
const char* const kId1 = "{11111111-AAAA-4BBB-8CCC-000000000001}";

struct FakeTree : ILinkedTreeView {
  int rebuilds = 0;
  void Rebuild() override { ++rebuilds; }
};

struct FakeGrid : ILinkedGrid {
  int refreshes = 0, loads = 0;
  std::optional<bool> follow;
  void Refresh() override { ++refreshes; }
  void LoadColumns() override { ++loads; }
  void SetFollowStoreSort(bool value) override { follow = value; }
};

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class SourcesTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("corvana_sources_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(tmp_); }

  std::string Store(const std::string& name, const std::vector<g::Message>& messages,
                    g::StoreOptions options = {}) {
    std::string path = (tmp_ / name).string();
    g::WriteFileBytes(path, g::BuildMessageStore(messages, options));
    return path;
  }
  static g::Message Msg(const std::string& subject, int day, std::string id = {},
                        std::string refs = {}, uint32_t flags = g::kMsgFlagRead) {
    g::Message m;
    m.text = "Subject: " + subject + "\r\n\r\nbody\r\n";
    m.subject = subject;
    m.sortSubject = subject;
    m.sentTime = g::FileTimeFromUtc(2004, 1, day, 12);
    m.receivedTime = m.sentTime;
    m.flags = flags;
    if (!id.empty()) m.messageId = id;
    if (!refs.empty()) m.referenceIds = refs;
    return m;
  }
  static std::vector<std::string> Subjects(const TMessageList& list) {
    std::vector<std::string> out;
    for (TDBXRecord* r : list) out.push_back(static_cast<TCustomMessageRec*>(r)->Data.Subject);
    return out;
  }
  // Each entry with a parent comes after its parent, and directly after the parent or after the
  // previous sibling's whole subtree; every reply of every listed message is listed.
  static void ExpectDisplayOrder(const TMessageList& list) {
    std::vector<const TCustomMessageRec*> expected;
    for (TDBXRecord* r : list) {
      auto* m = static_cast<const TCustomMessageRec*>(r);
      if (m->ParentMessage()) continue;
      std::vector<const TCustomMessageRec*> stack{m};
      while (!stack.empty()) {
        const TCustomMessageRec* n = stack.back();
        stack.pop_back();
        expected.push_back(n);
        for (auto it = n->Children().rbegin(); it != n->Children().rend(); ++it)
          stack.push_back(*it);
      }
    }
    std::vector<const TCustomMessageRec*> actual;
    for (TDBXRecord* r : list) actual.push_back(static_cast<const TCustomMessageRec*>(r));
    EXPECT_EQ(actual, expected);
  }

  fs::path tmp_;
};

TEST(ColumnSortKeyTest, ColumnsAndTheirKeys) {
  const std::map<TOutlookColumn, int> keys = {
      {ocTo, 19},   {ocFrom, 13},          {ocSubject, 5},     {ocReceived, 18}, {ocSent, 2},
      {ocSize, 17}, {ocAccount, 21},       {ocLines, 3},       {ocPriority, 16}, {ocAttachment, 22},
      {ocFlag, 23}, {ocMarkedOffline, 24}, {ocWatchIgnore, 25}};
  for (int c = 0; c < kOutlookColumnCount; ++c) {
    auto it = keys.find(static_cast<TOutlookColumn>(c));
    EXPECT_EQ(ColumnSortKey(static_cast<TOutlookColumn>(c)), it == keys.end() ? 8 : it->second)
        << c;
  }
  EXPECT_EQ(ColumnSortKey(200), 8);
  EXPECT_EQ(ColumnSortKey(-1), 8);
}

// A folder at the store's name is no store file: it is reported as missing, before any read.
TEST_F(SourcesTest, AFolderAtTheNameDoesNotExistAsAStore) {
  const std::string folder = (tmp_ / "Inbox.dbx").string();
  std::filesystem::create_directory(folder);
  TMessageSource src;
  src.SetFileName(folder);
  EXPECT_EQ(ErrorOf([&] { src.SetActive(true); }), folder + "\r\n does not exist");
  EXPECT_FALSE(src.Active());
}

TEST_F(SourcesTest, ActivatingFailuresLeaveTheSourceClosed) {
  TMessageSource src;
  int changes = 0;
  src.OnChange = [&](TCustomSource&) { ++changes; };
  EXPECT_EQ(ErrorOf([&] { src.Open(); }), "Cannot open. A file name must be specified !");
  EXPECT_FALSE(src.Active());

  std::string gone = (tmp_ / "Gone.dbx").string();
  src.SetFileName(gone);
  EXPECT_EQ(ErrorOf([&] { src.SetActive(true); }), gone + "\r\n does not exist");
  EXPECT_FALSE(src.Active());

  // A file that is not a store: the reader's error passes with the file's name, the source
  // stays closed.
  g::WriteFileBytes(gone, std::string(20000, 'x'));
  EXPECT_EQ(ErrorOf([&] { src.Open(); }), "Invalid file type in DBX header ! (" + gone + ")");
  EXPECT_FALSE(src.Active());
  EXPECT_EQ(src.MessageCount(), 0);

  // A store that opens, then its file name changes: closed; the same name again changes nothing.
  std::string inbox = Store("Inbox.dbx", {Msg("a", 1), Msg("b", 2)});
  src.SetFileName(inbox);
  src.Open();
  EXPECT_TRUE(src.Active());
  EXPECT_EQ(src.MessageCount(), 2);
  changes = 0;
  src.SetFileName(inbox);
  EXPECT_TRUE(src.Active());
  EXPECT_EQ(changes, 0);
  src.SetFileName(gone);
  EXPECT_FALSE(src.Active());
  EXPECT_EQ(src.FileName(), gone);
  EXPECT_EQ(src.MessageCount(), 0);
  EXPECT_GT(changes, 0);
}

TEST_F(SourcesTest, MessageSourceAccessAndStoreSort) {
  TMessageSource src;
  EXPECT_EQ(src.MessageCount(), 0);  // the parser's list exists before the first open
  EXPECT_EQ(ErrorOf([&] { src.GetMessage(0); }), "Message index out of range (0)");
  g::StoreOptions o;
  o.sortColumn = ocSubject;
  o.sortAscending = 0;
  src.SetFileName(Store("Inbox.dbx", {Msg("b", 1), Msg("c", 2), Msg("a", 3)}, o));
  FakeGrid grid;
  EXPECT_EQ(src.AddLink(&grid), 0);
  EXPECT_EQ(src.AddLink(&grid), 0);
  EXPECT_EQ(ErrorOf([&] { src.AddLink(nullptr); }), "Cannot add nil to linked components !");
  src.Open();
  // Sorted by the store's own column, descending because the store says not ascending.
  EXPECT_EQ(Subjects(*src.Messages()), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(grid.loads, 1);
  EXPECT_EQ(grid.follow, std::optional<bool>(false));
  EXPECT_GT(grid.refreshes, 0);
  EXPECT_EQ(src.GetMessage(2)->Data.Subject, "a");
  EXPECT_EQ(ErrorOf([&] { src.GetMessage(3); }), "Message index out of range (3)");
  EXPECT_EQ(ErrorOf([&] { src.GetMessage(-1); }), "Message index out of range (-1)");
  src.SortBy(5, false, false);
  EXPECT_EQ(Subjects(*src.Messages()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(src.NowOpen());
  src.RemoveLink(&grid);
  EXPECT_EQ(ErrorOf([&] { src.RemoveLink(&grid); }), "Item not found in linked components");
  // The record filter reaches the parser at once.
  src.SetOnFilterRecord([](TDBXRecord& r, bool& accept) {
    accept = static_cast<TCustomMessageRec&>(r).Data.Subject != "b";
  });
  src.Close();
  src.Open();
  EXPECT_EQ(src.MessageCount(), 2);
}

TEST_F(SourcesTest, FolderSourceOpensTheRealFolderListByName) {
  TFolderSource fsrc;
  EXPECT_EQ(fsrc.Identity(), -1);
  fsrc.SetFileName(kFixtureDir + "Folders.dbx");
  FakeTree tree;
  tree.SetFolderSource(&fsrc);
  EXPECT_EQ(tree.rebuilds, 1);
  fsrc.Open();
  ASSERT_NE(fsrc.Folders(), nullptr);
  EXPECT_GT(fsrc.Folders()->Count(), 0);
  EXPECT_GE(tree.rebuilds, 2);
  // Changing VisibleOnly reads the list again and the tree rebuilds (it held the old records).
  int before = tree.rebuilds;
  fsrc.SetVisibleOnly(true);
  EXPECT_TRUE(fsrc.Active());
  EXPECT_GT(tree.rebuilds, before);
  EXPECT_EQ(ErrorOf([&] { fsrc.SetIdentity(0); }), "Identity 0 is not valid");
  fsrc.SetLoading(true);
  fsrc.SetIdentity(3);  // ignored while loading
  EXPECT_EQ(fsrc.Identity(), -1);
}

TEST_F(SourcesTest, LinkRules) {
  auto fsrc = std::make_unique<TFolderSource>();
  FakeTree tree;
  TMessageSource ms;
  EXPECT_EQ(ErrorOf([&] { fsrc->AddLink(nullptr); }), "Cannot add nil to linked components !");
  EXPECT_EQ(ErrorOf([&] { fsrc->RemoveLink(&tree); }), "Item not found in linked components");
  // Linking from the source side sets the component's folder source.
  fsrc->AddLink(&tree);
  EXPECT_EQ(tree.FolderSource(), fsrc.get());
  EXPECT_EQ(fsrc->AddLink(&tree), 0);  // not twice
  fsrc->AddLink(&ms);
  EXPECT_EQ(ms.FolderSource(), fsrc.get());
  EXPECT_EQ(fsrc->LinkCount(), 2);
  // Unlinking from the component side.
  ms.SetFolderSource(nullptr);
  EXPECT_FALSE(fsrc->IsLinked(&ms));
  ms.SetFolderSource(fsrc.get());
  EXPECT_TRUE(fsrc->IsLinked(&ms));
  // Moving a tree to another source unlinks it from the first.
  TFolderSource other;
  tree.SetFolderSource(&other);
  EXPECT_FALSE(fsrc->IsLinked(&tree));
  EXPECT_TRUE(other.IsLinked(&tree));
  tree.SetFolderSource(fsrc.get());
  // Destroying the folder source unlinks everything first.
  int before = tree.rebuilds;
  fsrc.reset();
  EXPECT_EQ(tree.FolderSource(), nullptr);
  EXPECT_EQ(ms.FolderSource(), nullptr);
  EXPECT_GT(tree.rebuilds, before);
  // A tree or message source that goes unlinks itself.
  {
    FakeTree shortLived;
    auto ms2 = std::make_unique<TMessageSource>();
    shortLived.SetFolderSource(&other);
    ms2->SetFolderSource(&other);
    ms2.reset();
  }
  EXPECT_EQ(other.LinkCount(), 0);
}

TEST_F(SourcesTest, IdentitiesAndCheckingTheMessageFile) {
  fs::path driveC = tmp_ / "drive_c";
  fs::path root = driveC / "users/me/Local Settings/Application Data/Identities" / kId1 /
                  "Microsoft/Outlook Express";
  fs::create_directories(root);
  fs::copy(kFixtureDir, root, fs::copy_options::recursive);
  TIdentities ids(TIdentitySource{kRegDir + "identities.reg", {{'C', driveC.string()}}, {}});
  ASSERT_EQ(ids.Count(), 2) << ids.LoadError();

  // A new folder source takes the identity named by "Start As".
  TFolderSource fsrc(&ids);
  EXPECT_EQ(fsrc.Identity(), 0);
  EXPECT_EQ(fsrc.FileName(), ids.StoreRoots()[0] + "Folders.dbx");
  fsrc.Open();
  EXPECT_GT(fsrc.Folders()->Count(), 0);
  EXPECT_EQ(ErrorOf([&] { fsrc.SetIdentity(2); }), "Identity 2 is not valid");
  EXPECT_EQ(ErrorOf([&] { fsrc.SetIdentity(-1); }), "Identity -1 is not valid");

  // A message source whose file lies in the store folder keeps it; one elsewhere loses it
  // without being closed.
  TMessageSource inside, outside;
  inside.SetFileName(ids.StoreRoots()[0] + "Inbox.dbx");
  inside.Open();
  outside.SetFileName(Store("Elsewhere.dbx", {Msg("x", 1)}));
  outside.Open();
  inside.SetFolderSource(&fsrc);
  outside.SetFolderSource(&fsrc);
  EXPECT_EQ(inside.FileName(), ids.StoreRoots()[0] + "Inbox.dbx");
  EXPECT_EQ(outside.FileName(), "");
  EXPECT_TRUE(outside.Active());

  // Changing the identity of an active source reopens it on the other identity's folder list
  // (which is missing here: the source closes and says why) and the linked sources check
  // their files.
  int changes = 0;
  fsrc.OnChange = [&](TCustomSource&) { ++changes; };
  std::string other = ids.StoreRoots()[1] + "Folders.dbx";
  EXPECT_EQ(ErrorOf([&] { fsrc.SetIdentity(1); }), other + "\r\n does not exist");
  EXPECT_EQ(fsrc.Identity(), 1);
  EXPECT_FALSE(fsrc.Active());
  EXPECT_EQ(inside.FileName(), "");
  // Back to the first identity: open again.
  fsrc.SetIdentity(0);
  fsrc.Open();
  EXPECT_TRUE(fsrc.Active());
  EXPECT_GT(changes, 0);
  // A file name that is not the identity's folder list drops the identity.
  fsrc.SetFileName(kFixtureDir + "Folders.dbx");
  EXPECT_EQ(fsrc.Identity(), -1);
  EXPECT_FALSE(fsrc.Active());
}

class SetTest : public SourcesTest {
protected:
  // Two stores of a newsgroup (threaded by references): a has a1 and its reply a2 (which
  // refers to a missing <gone> first); b has b1 replying to a1 and b2 on its own.
  void MakeStores() {
    uint32_t news = g::kMsgFlagRead | g::kMsgFlagThreadByRefs;
    a_ =
        Store("A.dbx", {Msg("a1", 1, "<a1>", "", news), Msg("a2", 2, "<a2>", "<gone> <a1>", news)});
    b_ = Store("B.dbx", {Msg("b1", 3, "<b1>", "<a1>", news), Msg("b2", 4, "<b2>", "", news)});
  }
  TMessageSource* AddSource(TMessageSources& set, const std::string& file, bool open = true) {
    auto s = std::make_unique<TMessageSource>();
    s->SetFileName(file);
    if (open) s->Open();
    return set.Add(std::move(s));
  }
  std::string a_, b_;
};

TEST_F(SetTest, MergingFilteringAndRemovingSources) {
  MakeStores();
  TMessageSources set;
  FakeGrid grid;
  set.AddLink(&grid);
  EXPECT_EQ(ErrorOf([&] { set.AddLink(nullptr); }), "Cannot add nil to linked components !");
  TMessageSource* a = AddSource(set, a_);
  TMessageSource* b = AddSource(set, b_);
  EXPECT_EQ(set.MessageCount(), 4);
  EXPECT_GT(grid.refreshes, 0);

  // Threaded with recreation: <gone> is recreated and holds a2's thread start.
  set.Thread(true, nullptr);
  ExpectDisplayOrder(set.Merged());
  EXPECT_EQ(set.MessageCount(), 5);
  EXPECT_EQ(static_cast<TCustomMessageRec*>(set.Merged().Get(0))->Data.Subject, "a1");

  // Extracting b removes exactly its messages (b1 was a reply of a1).
  std::unique_ptr<TMessageSource> taken = set.Extract(b);
  ASSERT_EQ(taken.get(), b);
  EXPECT_EQ(b->Owner(), nullptr);
  std::multiset<std::string> left;
  for (std::string s : Subjects(set.Merged())) left.insert(s);
  EXPECT_EQ(left, (std::multiset<std::string>{"a1", "a2"}));
  for (TDBXRecord* r : set.Merged())
    EXPECT_EQ(static_cast<TCustomMessageRec*>(r)->ParentMessage(), nullptr);
  EXPECT_EQ(set.Merged().RecreatedCount(), 0);

  // Merge filter: rejecting everything leaves Merged empty while the source's list is full.
  set.OnMergeFilter = [](TDBXRecord&, bool& accept) { accept = false; };
  set.Add(std::move(taken));
  EXPECT_EQ(set.MessageCount(), 2);
  EXPECT_EQ(b->MessageCount(), 2);
  set.Reload();
  EXPECT_EQ(set.MessageCount(), 0);
  EXPECT_EQ(a->MessageCount(), 2);
  set.OnMergeFilter = nullptr;
  set.Reload();
  EXPECT_EQ(set.MessageCount(), 4);

  // A source that closes while in the set takes its messages along; deleting one destroys it.
  set.Thread(true, nullptr);
  a->Close();
  EXPECT_EQ(Subjects(set.Merged()), (std::vector<std::string>{"b2", "b1"}));  // b1 was a reply
  set.Delete(set.IndexOf(b));
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.MessageCount(), 0);
  set.RemoveLink(&grid);
  EXPECT_EQ(ErrorOf([&] { set.RemoveLink(&grid); }), "Item not found in linked components");
}

TEST_F(SetTest, ReloadCloseAndOpenNeverDuplicate) {
  MakeStores();
  TMessageSources set;
  AddSource(set, a_);
  AddSource(set, b_, false);
  EXPECT_EQ(set.MessageCount(), 2);
  set.OpenAll();  // opens b and merges it; a is not merged twice
  EXPECT_EQ(set.MessageCount(), 4);
  set.Thread(false, nullptr);
  ExpectDisplayOrder(set.Merged());
  // A reload brings the messages back flat, each once.
  set.Reload();
  EXPECT_EQ(set.MessageCount(), 4);
  for (TDBXRecord* r : set.Merged())
    EXPECT_EQ(static_cast<TCustomMessageRec*>(r)->ParentMessage(), nullptr);
  set.Thread(true, nullptr);
  set.CloseAll();
  EXPECT_EQ(set.MessageCount(), 0);
  EXPECT_FALSE(set.Source(0)->Active());
  set.OpenAll();
  EXPECT_EQ(set.MessageCount(), 4);
  // A source that cannot be opened: the error passes, the sources opened before it are merged.
  set.CloseAll();
  AddSource(set, (tmp_ / "Missing.dbx").string(), false);
  EXPECT_EQ(ErrorOf([&] { set.OpenAll(); }),
            (tmp_ / "Missing.dbx").string() + "\r\n does not exist");
  EXPECT_EQ(set.MessageCount(), 4);
  set.Clear();
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.MessageCount(), 0);
}

// A store that vanished (or is damaged) among several: the others are opened and merged, the
// failures are listed with their files, and one error names them all.
TEST_F(SetTest, OpenAllOpensEveryStoreItCan) {
  MakeStores();
  const std::string missing = (tmp_ / "Vanished.dbx").string();
  const std::string damaged = (tmp_ / "Damaged.dbx").string();
  g::WriteFileBytes(damaged, std::string(20000, 'x'));
  TMessageSources set;
  AddSource(set, missing, false);
  AddSource(set, a_, false);
  AddSource(set, damaged, false);
  AddSource(set, b_, false);
  const std::string missingText = missing + "\r\n does not exist";
  const std::string damagedText = "Invalid file type in DBX header ! (" + damaged + ")";
  EXPECT_EQ(ErrorOf([&] { set.OpenAll(); }), missingText + "\r\n\r\n" + damagedText);
  EXPECT_EQ(set.MessageCount(), 4);
  EXPECT_TRUE(set.Source(1)->Active());
  EXPECT_TRUE(set.Source(3)->Active());
  EXPECT_FALSE(set.Source(0)->Active());
  ASSERT_EQ(set.OpenErrors().size(), 2u);
  EXPECT_EQ(set.OpenErrors()[0].FileName, missing);
  EXPECT_EQ(set.OpenErrors()[0].Message, missingText);
  EXPECT_EQ(set.OpenErrors()[1].FileName, damaged);
  EXPECT_EQ(set.OpenErrors()[1].Message, damagedText);

  // One failure passes its own error; once the store is back, nothing is listed.
  std::filesystem::remove(damaged);
  set.Remove(set.Source(2));
  EXPECT_EQ(ErrorOf([&] { set.OpenAll(); }), missingText);
  ASSERT_EQ(set.OpenErrors().size(), 1u);
  EXPECT_EQ(set.MessageCount(), 4);
  Store("Vanished.dbx", {Msg("v", 5)});
  EXPECT_EQ(ErrorOf([&] { set.OpenAll(); }), "(no error)");
  EXPECT_TRUE(set.OpenErrors().empty());
  EXPECT_EQ(set.MessageCount(), 5);
}

TEST_F(SetTest, SortingAThreadedSetKeepsRepliesUnderTheirParents) {
  // One store, subject threading: three discussions of three messages each.
  std::vector<g::Message> msgs;
  const char* subjects[] = {"beta", "alpha", "gamma"};
  for (int d = 0; d < 3; ++d)
    for (int s = 0; s < 3; ++s) msgs.push_back(Msg(subjects[s], 1 + d * 3 + s));
  TMessageSources set;
  AddSource(set, Store("S.dbx", msgs));
  set.Thread(false, nullptr);
  EXPECT_TRUE(set.Merged().Threaded());
  ExpectDisplayOrder(set.Merged());
  set.Sort(5, true);
  EXPECT_EQ(set.SortKey(), 5);
  EXPECT_TRUE(set.SortDescending());
  ExpectDisplayOrder(set.Merged());
  std::vector<std::string> tops;
  for (TDBXRecord* r : set.Merged()) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    if (!m->ParentMessage()) tops.push_back(m->Data.Subject);
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"gamma", "beta", "alpha"}));
  EXPECT_EQ(set.MessageCount(), 9);
  // Flatten leaves the heads; Expand brings the replies back in the same order.
  std::vector<TDBXRecord*> before(set.Merged().begin(), set.Merged().end());
  set.Flatten();
  EXPECT_EQ(set.MessageCount(), 3);
  set.Expand();
  EXPECT_EQ(std::vector<TDBXRecord*>(set.Merged().begin(), set.Merged().end()), before);
  set.Unthread();
  EXPECT_EQ(set.MessageCount(), 9);
  EXPECT_FALSE(set.Merged().Threaded());
}

TEST_F(SetTest, UpdatesHoldBackGridRefreshes) {
  MakeStores();
  TMessageSources set;
  FakeGrid grid;
  set.AddLink(&grid);
  set.BeginUpdate();
  AddSource(set, a_);
  set.Sort(2, false);
  EXPECT_EQ(grid.refreshes, 0);
  set.EndUpdate();
  EXPECT_EQ(grid.refreshes, 1);
}

}  // namespace
