// Stores read by jobs: opening with progress and cancelling, opening on another thread and
// handing the parser to the source, and several readers of one store at the same time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <thread>
#include <utility>

#include "dbxwriter.h"
#include "store/sources.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

// Every message's text (as the archive fetches it), by record offset.
using TTexts = std::vector<std::pair<uint32_t, std::string>>;

TTexts ReadTexts(TMessageParser& parser) {
  TTexts out;
  for (TDBXRecord* r : parser.Messages()) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    std::string text;
    m->GetContent(text);
    out.emplace_back(m->Offset(), std::move(text));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct FakeGrid : ILinkedGrid {
  int refreshes = 0, loads = 0, follows = 0;
  void Refresh() override { ++refreshes; }
  void LoadColumns() override { ++loads; }
  void SetFollowStoreSort(bool value) override { follows += value ? 100 : 1; }
};

struct FakeTree : ILinkedTreeView {
  int rebuilds = 0;
  void Rebuild() override { ++rebuilds; }
};

std::vector<std::string> Subjects(const TMessageList& list) {
  std::vector<std::string> out;
  for (TDBXRecord* r : list) out.push_back(static_cast<TCustomMessageRec*>(r)->Data.Subject);
  return out;
}

class StoreJobs : public ::testing::Test {
protected:
  static constexpr uint32_t kCount = 700;

  // One store for the suite: replies, attachments of several blocks, blocks placed out of order
  // (so that the readers jump through the file), sorted by subject descending.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("corvana_storejobs_" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    g::GenerateOptions gen;
    gen.count = kCount;
    gen.seed = 7;
    gen.threadLength = 4;
    gen.attachmentEvery = 3;
    gen.attachmentSize = 6000;
    messages_ = new std::vector<g::Message>(g::GenerateMessages(gen));
    g::StoreOptions o;
    o.scatterBlocks = true;
    o.seed = 11;
    o.sortColumn = 2;  // subject
    o.sortAscending = 0;
    layout_ = new g::Layout();
    g::WriteFileBytes(Path(), g::BuildMessageStore(*messages_, o, layout_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete messages_;
    delete layout_;
  }
  static std::string Path(const std::string& name = "Inbox.dbx") { return (*dir_ / name).string(); }

  // The texts the store was written with, by record offset.
  static TTexts Written() {
    TTexts out;
    for (size_t i = 0; i < messages_->size(); ++i)
      out.emplace_back(layout_->recordOffsets[i], (*messages_)[i].text);
    std::sort(out.begin(), out.end());
    return out;
  }

  static fs::path* dir_;
  static std::vector<g::Message>* messages_;
  static g::Layout* layout_;
};

fs::path* StoreJobs::dir_ = nullptr;
std::vector<g::Message>* StoreJobs::messages_ = nullptr;
g::Layout* StoreJobs::layout_ = nullptr;

// Each job opens the store for itself: two at once read exactly what one reads alone, and what
// was written.
TEST_F(StoreJobs, TwoReadersAtOnceGiveTheBytesOfOne) {
  TMessageSource alone;
  alone.SetFileName(Path());
  alone.Open();
  const TTexts one = ReadTexts(*alone.Parser());
  ASSERT_EQ(one.size(), kCount);
  ASSERT_TRUE(one == Written());

  TTexts fromSource, fromParser;
  std::string errorSource, errorParser;
  std::latch start(2);
  auto guarded = [](std::string& error, auto&& work) {
    try {
      work();
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  std::thread a([&] {
    guarded(errorSource, [&] {
      start.arrive_and_wait();
      TMessageSource source;
      source.SetFileName(Path());
      source.Open();
      fromSource = ReadTexts(*source.Parser());
    });
  });
  std::thread b([&] {
    guarded(errorParser, [&] {
      start.arrive_and_wait();
      std::unique_ptr<TMessageParser> parser = TMessageSource::OpenParser(Path(), nullptr);
      fromParser = ReadTexts(*parser);
    });
  });
  a.join();
  b.join();
  EXPECT_EQ(errorSource, "");
  EXPECT_EQ(errorParser, "");
  EXPECT_TRUE(fromSource == one);
  EXPECT_TRUE(fromParser == one);
  // The first reader's records still read the same after the others have come and gone.
  EXPECT_TRUE(ReadTexts(*alone.Parser()) == one);
}

// Progress: from 0 of the total once the tree is read, growing in bounded steps, ending at the
// total; an empty store reports 0 of 0 once. Folder lists report the same way.
TEST_F(StoreJobs, ProgressGrowsToTheTotal) {
  g::StoreOptions folders;
  folders.form = g::StoreForm::OEFolders;
  std::vector<g::Folder> list(300);
  for (int i = 0; i < 300; ++i) {
    list[i].id = i + 1;
    list[i].parentId = 0;
    list[i].name = "F" + std::to_string(i);
  }
  g::WriteFileBytes(Path("Folders.dbx"), g::BuildFolderList(list, folders));
  g::WriteFileBytes(Path("Empty.dbx"), g::BuildMessageStore({}, g::StoreOptions()));
  g::StoreOptions msn;
  msn.form = g::StoreForm::MSNMessages;
  g::WriteFileBytes(Path("Msn.dbx"),
                    g::BuildMessageStore({messages_->begin(), messages_->begin() + 600}, msn));

  struct Case {
    std::string file;
    bool folderList;
    int64_t total;
  } cases[] = {{"Inbox.dbx", false, kCount},
               {"Msn.dbx", false, 600},
               {"Folders.dbx", true, 300},
               {"Empty.dbx", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::pair<int64_t, int64_t>> calls;
    TOpenProgress progress = [&](int64_t done, int64_t total) {
      calls.emplace_back(done, total);
      return true;
    };
    int records = 0;
    if (c.folderList) {
      records = TFolderSource::OpenParser(Path(c.file), false, progress)->Folders().Count();
    } else {
      records = TMessageSource::OpenParser(Path(c.file), nullptr, progress)->Messages().Count();
    }
    EXPECT_EQ(records, c.total);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().first, 0);
    EXPECT_EQ(calls.back(), std::make_pair(c.total, c.total));
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].second, c.total);
      if (i > 0) {
        EXPECT_GT(calls[i].first, calls[i - 1].first);
        EXPECT_LE(calls[i].first - calls[i - 1].first, kOpenProgressStep);
      }
    }
    EXPECT_LE(static_cast<int64_t>(calls.size()), c.total / kOpenProgressStep + 2);
  }
}

// A cancel through the hook raises its own error (not a store error, which would only note the
// record), leaves the parser or source closed, and the next open reads the store whole.
TEST_F(StoreJobs, CancelledOpenLeavesItClosedAndTheNextOpenWorks) {
  auto cancelAt = [](int64_t at) { return [at](int64_t done, int64_t) { return done < at; }; };
  {
    SCOPED_TRACE("parser");
    TMessageParser parser;
    for (int64_t at : {int64_t{0}, kOpenProgressStep, int64_t{kCount}}) {
      try {
        parser.Open(Path(), fmOpenRead, cancelAt(at));
        ADD_FAILURE() << "not cancelled at " << at;
      } catch (const EDBXOpenCancelled& e) {
        EXPECT_EQ(dynamic_cast<const EDBXError*>(&e), nullptr);
        EXPECT_NE(std::string(e.what()).find(Path()), std::string::npos);
      }
      EXPECT_FALSE(parser.IsOpen());
      EXPECT_EQ(parser.Messages().Count(), 0);
      EXPECT_EQ(parser.RootNode(), nullptr);
      EXPECT_TRUE(parser.ReadErrors().empty());
    }
    parser.Open(Path());
    EXPECT_EQ(parser.Messages().Count(), static_cast<int>(kCount));
  }
  {
    SCOPED_TRACE("source in a set");
    TMessageSources set;
    FakeGrid grid;
    TMessageSource* source = set.Add(std::make_unique<TMessageSource>());
    source->AddLink(&grid);
    source->SetFileName(Path());
    int changes = 0;
    source->OnChange = [&](TCustomSource&) { ++changes; };
    EXPECT_THROW(source->Open(cancelAt(kOpenProgressStep)), EDBXOpenCancelled);
    EXPECT_FALSE(source->Active());
    EXPECT_FALSE(source->Parser()->IsOpen());
    EXPECT_EQ(source->MessageCount(), 0);
    EXPECT_EQ(changes, 1);  // told that it is (still) closed
    EXPECT_EQ(grid.loads, 0);
    EXPECT_THROW(TMessageSource::OpenParser(Path(), nullptr, cancelAt(1)), EDBXOpenCancelled);

    source->Open();
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->MessageCount(), static_cast<int>(kCount));
    EXPECT_EQ(grid.loads, 1);
    set.MergeOpened();
    EXPECT_EQ(set.MessageCount(), static_cast<int>(kCount));
  }
}

// A parser opened on another thread and adopted makes the source active exactly as Open does:
// the same filter, order, notifications and grid calls; a set merges it when asked.
TEST_F(StoreJobs, AdoptedParserOpensTheSourceAsOpenDoes) {
  TFilterRecordEvent oddOnly = [](TDBXRecord& r, bool& accept) {
    accept = static_cast<TCustomMessageRec&>(r).Data.Index % 2 == 1;
  };
  struct Watched {
    explicit Watched(TMessageSource* s) : source(s) {}
    TMessageSource* source;
    FakeGrid grid;
    int changes = 0;
  };
  TMessageSources set;
  Watched opened(set.Add(std::make_unique<TMessageSource>()));
  Watched adopted(set.Add(std::make_unique<TMessageSource>()));
  for (Watched* w : {&opened, &adopted}) {
    w->source->AddLink(&w->grid);
    w->source->SetOnFilterRecord(oddOnly);
    w->source->SetFileName(Path());
    w->source->OnChange = [w](TCustomSource&) { ++w->changes; };
  }

  opened.source->Open();
  std::unique_ptr<TMessageParser> parser;
  std::thread job([&] { parser = TMessageSource::OpenParser(Path(), oddOnly); });
  job.join();
  ASSERT_TRUE(parser);
  EXPECT_EQ(adopted.changes, 0);
  adopted.source->AdoptParser(std::move(parser));

  EXPECT_TRUE(adopted.source->Active());
  EXPECT_EQ(adopted.source->MessageCount(), static_cast<int>(kCount / 2));
  EXPECT_EQ(Subjects(*adopted.source->Messages()), Subjects(*opened.source->Messages()));
  EXPECT_EQ(adopted.changes, opened.changes);
  EXPECT_EQ(adopted.grid.refreshes, opened.grid.refreshes);
  EXPECT_EQ(adopted.grid.loads, 1);
  EXPECT_EQ(adopted.grid.follows, opened.grid.follows);
  EXPECT_TRUE(adopted.source->Parser()->OnFilterRecord);  // for the next read

  EXPECT_EQ(set.MessageCount(), 0);
  set.MergeOpened();
  EXPECT_EQ(set.MessageCount(), static_cast<int>(kCount));
  set.MergeOpened();  // merged once only
  EXPECT_EQ(set.MessageCount(), static_cast<int>(kCount));

  // Adopting into an active source closes it first (its messages leave the set) and takes the
  // parser's file name.
  fs::copy_file(Path(), Path("Copy.dbx"), fs::copy_options::overwrite_existing);
  adopted.source->AdoptParser(TMessageSource::OpenParser(Path("Copy.dbx"), nullptr));
  EXPECT_EQ(adopted.source->FileName(), Path("Copy.dbx"));
  EXPECT_EQ(adopted.source->MessageCount(), static_cast<int>(kCount));
  EXPECT_EQ(set.MessageCount(), static_cast<int>(kCount / 2));
  set.MergeOpened();
  EXPECT_EQ(set.MessageCount(), static_cast<int>(kCount / 2 + kCount));

  // The errors of an open come from OpenParser, with the same texts.
  TMessageSource missing;
  missing.SetFileName(Path("Gone.dbx"));
  std::string viaOpen, viaParser;
  try {
    missing.Open();
  } catch (const ESourceError& e) {
    viaOpen = e.what();
  }
  try {
    TMessageSource::OpenParser(Path("Gone.dbx"), nullptr);
  } catch (const ESourceError& e) {
    viaParser = e.what();
  }
  EXPECT_EQ(viaOpen, Path("Gone.dbx") + "\r\n does not exist");
  EXPECT_EQ(viaParser, viaOpen);
  EXPECT_THROW(missing.AdoptParser(nullptr), ESourceError);
  EXPECT_THROW(missing.AdoptParser(std::make_unique<TMessageParser>()), ESourceError);
  EXPECT_FALSE(missing.Active());
}

// The folder source opens the same way: a folder list read on another thread and adopted
// (with its VisibleOnly setting) shows what Open shows.
TEST_F(StoreJobs, AdoptedFolderParserOpensTheFolderSource) {
  g::StoreOptions o;
  o.form = g::StoreForm::OEFolders;
  std::vector<g::Folder> list(3);
  for (int i = 0; i < 3; ++i) {
    list[i].id = i + 1;
    list[i].parentId = 0;
    list[i].name = "F" + std::to_string(i);
    list[i].flags = i == 1 ? 0u : 1u;  // F1 is hidden
  }
  g::WriteFileBytes(Path("Folders.dbx"), g::BuildFolderList(list, o));

  TFolderSource opened, adopted;
  FakeTree openedTree, adoptedTree;
  openedTree.SetFolderSource(&opened);
  adoptedTree.SetFolderSource(&adopted);
  opened.SetFileName(Path("Folders.dbx"));
  opened.SetVisibleOnly(true);
  opened.Open();
  adopted.SetFileName(Path("Folders.dbx"));
  std::unique_ptr<TFolderParser> parser;
  std::thread job([&] { parser = TFolderSource::OpenParser(Path("Folders.dbx"), true); });
  job.join();
  adopted.AdoptParser(std::move(parser));

  EXPECT_TRUE(adopted.Active());
  EXPECT_TRUE(adopted.VisibleOnly());
  ASSERT_EQ(adopted.Folders()->Count(), 2);
  ASSERT_EQ(opened.Folders()->Count(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(adopted.Folders()->Folder(i)->Data.Name, opened.Folders()->Folder(i)->Data.Name);
  EXPECT_EQ(adoptedTree.rebuilds, openedTree.rebuilds);
}

}  // namespace
